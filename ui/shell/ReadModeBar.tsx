import { useTexts } from "../i18n";
import { buildSpreads, spreadIndexOf } from "../view/layout";
import { primaryPaneControl } from "../view/paneControl";
import { zoomIn, zoomOut } from "../view/viewActions";
import { useAppState } from "../document/appState";
import { useActiveDoc } from "../document/documentStore";
import { exitReadMode } from "./viewModes";

export function ReadModeBar() {
  const doc = useActiveDoc();
  const fullscreen = useAppState((s) => s.fullscreen);
  const t = useTexts();
  if (!doc) return null;
  const spreads = buildSpreads(doc.pageCount, doc.view.layout, doc.view.coverPage, doc.view.reverse);
  const index = spreadIndexOf(spreads, doc.currentPage);
  return (
    <div className="read-mode-bar" role="toolbar" aria-label={t.readMode.label}>
      <button type="button" title={t.readMode.prevPage} aria-label={t.readMode.prevPage} disabled={index <= 0} onClick={() => primaryPaneControl()?.spread(-1)}>
        ‹
      </button>
      <span>
        {doc.currentPage} / {doc.pageCount}
      </span>
      <button
        type="button"
        title={t.readMode.nextPage}
        aria-label={t.readMode.nextPage}
        disabled={index >= spreads.length - 1}
        onClick={() => primaryPaneControl()?.spread(1)}
      >
        ›
      </button>
      <button type="button" title={t.common.zoomOut} aria-label={t.common.zoomOut} onClick={() => zoomOut()}>
        −
      </button>
      <span>{Math.round(doc.scale * 100)}%</span>
      <button type="button" title={t.common.zoomIn} aria-label={t.common.zoomIn} onClick={() => zoomIn()}>
        +
      </button>
      <button type="button" title={t.readMode.exitTitle} onClick={exitReadMode}>
        {fullscreen ? t.readMode.exitFullScreen : t.readMode.exitReadMode}
      </button>
    </div>
  );
}
