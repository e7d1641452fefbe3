// The sidebar left of the page view: a rail of the tabs the features bring and the chosen panel
// for the active document.
import { useTextTable, useTexts } from "../../i18n";
import { setSidebarTab, useActiveDoc, useDocumentState } from "../../document/documentStore";
import { LineIcon } from "../../kit/icons";
import type { SidebarPanel } from "../../kit/sidebarPanel";
import { goToPage } from "../viewActions";
import { sidebarTexts } from "./sidebarTexts";
import "./sidebar.css";

const jumpTo = (page: number) => goToPage(page, "jump");

export function Sidebar({ panels }: { panels: readonly SidebarPanel[] }) {
  const t = useTexts();
  const s = useTextTable(sidebarTexts);
  const doc = useActiveDoc();
  const stored = useDocumentState((state) => state.sidebarTab);
  const current = panels.find((p) => p.id === stored) ?? panels[0];
  if (!current) return null;

  let body: React.ReactNode = <p className="nv-sb-empty">{t.sidebar.noDocument}</p>;
  if (doc) {
    const { Panel } = current;
    // Keyed by document: selection, expansion and renaming start afresh for another document.
    body = <Panel key={current.perDocument ? doc.id : current.id} doc={doc} goToPage={jumpTo} />;
  }

  return (
    <aside className="nv-sidebar" data-sidebar aria-label={s.rail}>
      <div className="nv-sb-rail" role="tablist" aria-orientation="vertical" aria-label={s.rail}>
        {panels.map(({ id, icon, title }) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`nv-sb-tab-${id}`}
            aria-selected={current.id === id}
            aria-controls="nv-sb-panel"
            data-sidebar-tab={id}
            className={current.id === id ? "nv-sb-tab nv-active" : "nv-sb-tab"}
            title={title()}
            aria-label={title()}
            onClick={() => setSidebarTab(id)}
          >
            <LineIcon path={icon} size={20} className="nv-sb-icon" />
          </button>
        ))}
      </div>
      <section className="nv-sb-panel" id="nv-sb-panel" role="tabpanel" aria-labelledby={`nv-sb-tab-${current.id}`}>
        <header className="nv-sb-header">{current.title()}</header>
        <div className="nv-sb-body">{body}</div>
      </section>
    </aside>
  );
}
