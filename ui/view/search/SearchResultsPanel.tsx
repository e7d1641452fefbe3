// The sidebar's search results: the active document's hits, or the hits of every document that
// has results. Rows have fixed heights, so only the rows in sight are drawn, however many hits.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTexts } from "../../i18n";
import { useDocumentState } from "../../document/documentStore";
import { currentRow, resultsView, type ResultRow } from "./resultRows";
import { selectSearchHit, selectSearchHitIn, useSearchState } from "./searchActions";
import "./search.css";

const DOC_ROW = 30;
const HIT_ROW = 56;
const OVERSCAN = 600;

const rowHeight = (row: ResultRow) => (row.kind === "doc" ? DOC_ROW : HIT_ROW);

export function SearchResultsPanel() {
  const t = useTexts();
  const documents = useDocumentState((s) => s.documents);
  const activeId = useDocumentState((s) => s.activeDocId);
  const progress = useSearchState((s) => s.progress);
  const focusCount = useSearchState((s) => s.focusCount);
  const results = useSearchState((s) => s.results);
  const view = resultsView(documents, activeId, results);
  const rows = view.form === "none" ? [] : view.rows;

  const listRef = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState({ top: 0, height: 800 });
  const measure = () => {
    const el = listRef.current;
    if (el) setViewport((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
  };
  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el) return;
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [view.form]);

  const offsets: number[] = [];
  let total = 0;
  for (const row of rows) {
    offsets.push(total);
    total += rowHeight(row);
  }

  // The current hit stays in sight when it moves.
  const current = currentRow(rows);
  useEffect(() => {
    const el = listRef.current;
    if (!el || current < 0) return;
    const top = offsets[current];
    if (top < el.scrollTop || top + HIT_ROW > el.scrollTop + el.clientHeight) {
      el.scrollTop = Math.max(0, top - (el.clientHeight - HIT_ROW) / 2);
      measure();
    }
    // Offsets follow from the rows; the current row and the focus count say when to look.
  }, [current, focusCount, rows.length]);

  const from = viewport.top - OVERSCAN;
  const to = viewport.top + viewport.height + OVERSCAN;
  const shown: ReactNode[] = [];
  for (let i = 0; i < rows.length; i++) {
    const top = offsets[i];
    if (top + rowHeight(rows[i]) < from) continue;
    if (top > to) break;
    const row = rows[i];
    if (row.kind === "doc") {
      shown.push(
        <div key={`d:${row.id}`} className="nv-search-doc" style={{ top }} title={row.title}>
          <span className="nv-search-doc-name">{row.name}</span>
          <span className="nv-search-doc-count">
            {" · "}
            {row.count}
          </span>
        </div>,
      );
    } else {
      const { id, hit } = row;
      shown.push(
        <button
          key={`h:${id}:${hit.matchIndex}`}
          type="button"
          className={row.current ? "nv-search-hit current" : "nv-search-hit"}
          style={{ top }}
          aria-current={row.current || undefined}
          onClick={() => (view.form === "multi" ? selectSearchHitIn(id, hit.matchIndex) : selectSearchHit(hit.matchIndex))}
        >
          <span className="nv-search-hit-page">{t.sidebar.page(hit.pageNumber)}</span>
          <span className="nv-search-hit-snippet">{hit.snippet}</span>
        </button>,
      );
    }
  }

  let heading: ReactNode = null;
  if (view.form === "multi") {
    heading = <p className="nv-search-heading">{t.feat.search.resultsInDocs(view.hits, view.docs)}</p>;
  } else if (view.form === "single" && view.count > 0) {
    heading = (
      <p className="nv-search-heading">
        {t.sidebar.found} <b>{view.count}</b> {t.sidebar.resultsFor(view.count, view.query)}
      </p>
    );
  } else if (view.form === "single") {
    heading = <p className="nv-sb-empty nv-search-empty">{view.query ? t.sidebar.noMatches : t.sidebar.searchHint}</p>;
  } else {
    heading = <p className="nv-sb-empty nv-search-empty">{t.sidebar.noDocument}</p>;
  }

  return (
    <div className="nv-search-results" data-form={view.form}>
      {progress && (
        <progress
          className="nv-search-progress"
          aria-label={t.reader.searching(progress.query)}
          max={Math.max(1, progress.pageCount)}
          value={progress.pagesDone}
        />
      )}
      {heading}
      <div ref={listRef} className="nv-search-list" onScroll={measure}>
        <div className="nv-search-rows" style={{ height: total }}>
          {shown}
        </div>
      </div>
    </div>
  );
}
