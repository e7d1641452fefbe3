// The sidebar tabs the page view brings; other features bring their own.
import { texts, viewExtras } from "../../i18n";
import type { SidebarPanel } from "../../kit/sidebarPanel";
import { lazyPart } from "../../kit/loadOnFirstUse";
import { sidebarIconPaths } from "./sidebarIcons";

// Each panel's code loads when its tab is first shown.

export const thumbnailsPanel: SidebarPanel = {
  id: "thumbnails",
  icon: sidebarIconPaths.thumbnails,
  title: () => texts().sidebar.thumbnails,
  Panel: lazyPart(() => import("./ThumbnailsPanel").then((m) => m.ThumbnailsPanel)),
  perDocument: true,
};

export const bookmarksPanel: SidebarPanel = {
  id: "bookmarks",
  icon: sidebarIconPaths.bookmarks,
  title: () => texts().sidebar.bookmarks,
  Panel: lazyPart(() => import("./BookmarksPanel").then((m) => m.BookmarksPanel)),
  perDocument: true,
};

// The results of every open document, so not started afresh per document.
export const searchResultsPanel: SidebarPanel = {
  id: "search",
  icon: sidebarIconPaths.search,
  title: () => texts().sidebar.searchResults,
  Panel: lazyPart(() => import("../search/SearchResultsPanel").then((m) => m.SearchResultsPanel)),
  perDocument: false,
};

export const attachmentsPanel: SidebarPanel = {
  id: "attachments",
  icon: sidebarIconPaths.attachments,
  title: () => viewExtras().attachments,
  Panel: lazyPart(() => import("./AttachmentsPanel").then((m) => m.AttachmentsPanel)),
  perDocument: true,
};

export const layersPanel: SidebarPanel = {
  id: "layers",
  icon: sidebarIconPaths.layers,
  title: () => viewExtras().layers,
  Panel: lazyPart(() => import("./LayersPanel").then((m) => m.LayersPanel)),
  perDocument: true,
};
