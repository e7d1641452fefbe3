// The sidebar left of the page view: a rail of six tabs and the chosen panel for the active document.
import { useTextTable, useTexts, viewExtras } from "../../i18n";
import { setSidebarTab, useActiveDoc, useDocumentState } from "../../document/documentStore";
import { SearchResultsPanel } from "../search/SearchResultsPanel";
import { AttachmentsPanel } from "./AttachmentsPanel";
import { BookmarksPanel } from "./BookmarksPanel";
import { CommentsList } from "./CommentsList";
import { LayersPanel } from "./LayersPanel";
import { sidebarTexts } from "./sidebarTexts";
import { SidebarIcon } from "./sidebarIcons";
import { ThumbnailsPanel } from "./ThumbnailsPanel";
import "./sidebar.css";

export const SIDEBAR_TABS = ["thumbnails", "bookmarks", "search", "comments", "attachments", "layers"] as const;
export type SidebarTab = (typeof SIDEBAR_TABS)[number];

export function Sidebar() {
  const t = useTexts();
  const x = useTextTable(viewExtras);
  const s = useTextTable(sidebarTexts);
  const doc = useActiveDoc();
  const stored = useDocumentState((state) => state.sidebarTab);
  const tab: SidebarTab = (SIDEBAR_TABS as readonly string[]).includes(stored) ? (stored as SidebarTab) : "thumbnails";
  const titles: Record<SidebarTab, string> = {
    thumbnails: t.sidebar.thumbnails,
    bookmarks: t.sidebar.bookmarks,
    search: t.sidebar.searchResults,
    comments: t.annot.panelTitle,
    attachments: x.attachments,
    layers: x.layers,
  };

  let panel: React.ReactNode = <p className="nv-sb-empty">{t.sidebar.noDocument}</p>;
  if (doc) {
    // Keyed by document: selection, expansion and renaming start afresh for another document.
    switch (tab) {
      case "thumbnails":
        panel = <ThumbnailsPanel key={doc.id} doc={doc} />;
        break;
      case "bookmarks":
        panel = <BookmarksPanel key={doc.id} doc={doc} />;
        break;
      case "search":
        panel = <SearchResultsPanel />;
        break;
      case "comments":
        panel = <CommentsList key={doc.id} doc={doc} />;
        break;
      case "attachments":
        panel = <AttachmentsPanel key={doc.id} doc={doc} />;
        break;
      case "layers":
        panel = <LayersPanel key={doc.id} doc={doc} />;
        break;
    }
  }

  return (
    <aside className="nv-sidebar" data-sidebar aria-label={s.rail}>
      <div className="nv-sb-rail" role="tablist" aria-orientation="vertical" aria-label={s.rail}>
        {SIDEBAR_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`nv-sb-tab-${id}`}
            aria-selected={tab === id}
            aria-controls="nv-sb-panel"
            data-sidebar-tab={id}
            className={tab === id ? "nv-sb-tab nv-active" : "nv-sb-tab"}
            title={titles[id]}
            aria-label={titles[id]}
            onClick={() => setSidebarTab(id)}
          >
            <SidebarIcon name={id === "search" ? "search" : id} size={20} />
          </button>
        ))}
      </div>
      <section className="nv-sb-panel" id="nv-sb-panel" role="tabpanel" aria-labelledby={`nv-sb-tab-${tab}`}>
        <header className="nv-sb-header">{titles[tab]}</header>
        <div className="nv-sb-body">{panel}</div>
      </section>
    </aside>
  );
}
