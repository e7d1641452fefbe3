// The sidebar tabs the page view brings; other features bring their own.
import { texts, viewExtras } from "../../i18n";
import type { SidebarPanel } from "../../kit/sidebarPanel";
import { SearchResultsPanel } from "../search/SearchResultsPanel";
import { AttachmentsPanel } from "./AttachmentsPanel";
import { BookmarksPanel } from "./BookmarksPanel";
import { LayersPanel } from "./LayersPanel";
import { sidebarIconPaths } from "./sidebarIcons";
import { ThumbnailsPanel } from "./ThumbnailsPanel";

export const thumbnailsPanel: SidebarPanel = {
  id: "thumbnails",
  icon: sidebarIconPaths.thumbnails,
  title: () => texts().sidebar.thumbnails,
  Panel: ThumbnailsPanel,
  perDocument: true,
};

export const bookmarksPanel: SidebarPanel = {
  id: "bookmarks",
  icon: sidebarIconPaths.bookmarks,
  title: () => texts().sidebar.bookmarks,
  Panel: BookmarksPanel,
  perDocument: true,
};

// The results of every open document, so not started afresh per document.
export const searchResultsPanel: SidebarPanel = {
  id: "search",
  icon: sidebarIconPaths.search,
  title: () => texts().sidebar.searchResults,
  Panel: SearchResultsPanel,
  perDocument: false,
};

export const attachmentsPanel: SidebarPanel = {
  id: "attachments",
  icon: sidebarIconPaths.attachments,
  title: () => viewExtras().attachments,
  Panel: AttachmentsPanel,
  perDocument: true,
};

export const layersPanel: SidebarPanel = {
  id: "layers",
  icon: sidebarIconPaths.layers,
  title: () => viewExtras().layers,
  Panel: LayersPanel,
  perDocument: true,
};
