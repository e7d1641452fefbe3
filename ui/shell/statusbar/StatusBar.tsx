import { frameExtras, useTextTable, useTexts } from "../../i18n";
import { useReadingPage } from "../../view/textflow/readAloudCommand";
import * as view from "../../view/viewActions";
import { useAppState } from "../../document/appState";
import type { Layout } from "../../document/documentRecord";
import { useActiveDoc, useDocumentState } from "../../document/documentStore";
import { Icon } from "../../kit/icons";
import { idleStatus, statusFlags } from "./statusText";
import "./statusbar.css";

export const layoutOrder: readonly Layout[] = ["single", "continuous", "facing", "continuousFacing"];

export function StatusBar() {
  const doc = useActiveDoc();
  const documentCount = useDocumentState((s) => s.documents.length);
  const app = useAppState((s) => s);
  const t = useTexts();
  const x = useTextTable(frameExtras);
  const readingPage = useReadingPage(doc?.id);
  const flags = doc ? statusFlags(doc, app, t) : [];
  if (readingPage !== null) flags.push(t.feat.read.reading(readingPage));
  return (
    <footer className="status-bar" aria-label={x.statusLabel}>
      <div className="status-text" role="status">
        {doc ? (
          <>
            <span>
              {t.status.page} <b>{doc.currentPage}</b> / {doc.pageCount}
            </span>
            {flags.length > 0 && <span className="status-flags">{flags.join(" · ")}</span>}
          </>
        ) : (
          <span>{idleStatus(documentCount, t)}</span>
        )}
      </div>
      {doc && (
        <div className="status-controls">
          <div className="status-layouts" role="group" aria-label={t.status.pageLayout}>
            {layoutOrder.map((layout) => {
              const on = doc.view.layout === layout && doc.view.contentMode === "page";
              return (
                <button
                  key={layout}
                  type="button"
                  className={on ? "status-button on" : "status-button"}
                  title={t.common.layouts[layout]}
                  aria-label={t.common.layouts[layout]}
                  aria-pressed={on}
                  onClick={() => view.updateView({ layout, contentMode: "page" })}
                >
                  <Icon name={layout} size={16} />
                </button>
              );
            })}
          </div>
          <button type="button" className="status-button" title={t.common.zoomOut} aria-label={t.common.zoomOut} onClick={() => view.zoomOut()}>
            <Icon name="zoomOut" size={16} />
          </button>
          <button type="button" className="status-zoom" title={t.status.fitWidthTitle} onClick={() => view.setZoomMode("fitWidth")}>
            {Math.round(doc.scale * 100)}%
          </button>
          <button type="button" className="status-button" title={t.common.zoomIn} aria-label={t.common.zoomIn} onClick={() => view.zoomIn()}>
            <Icon name="zoomIn" size={16} />
          </button>
        </div>
      )}
    </footer>
  );
}
