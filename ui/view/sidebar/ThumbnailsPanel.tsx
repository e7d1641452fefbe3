// Page thumbnails: only the rows near the visible part of the list exist and are drawn; the
// current page is marked.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTexts } from "../../i18n";
import type { DocumentRecord } from "../../document/documentRecord";
import type { EngineDocument } from "../../document/pdfEngine";
import { optionalContentOf, useLayersVersion } from "../optionalContent";
import { goToPage } from "../viewActions";
import { rowsInWindow, scrollToRow, stackRows } from "../../kit/virtualRows";
import { ThumbnailRenderer, thumbnailBox } from "./thumbnailRenderer";

const SETTLE_MS = 300;

// Thumbnails wait until the page view has painted, so a newly opened document's first page
// has the engine's worker to itself; they give up waiting after a while.
const CHECK_MS = 200;
const MAX_WAIT_MS = 8000;

function pageViewPainted(page: number): boolean {
  if (!document.querySelector('[data-pane="primary"]')) return true;
  const canvas = document.querySelector<HTMLCanvasElement>(`[data-pane="primary"] .nv-page[data-page="${page}"] canvas`);
  return !!canvas && canvas.width > 0;
}

/** False until the page view has painted the current page since this engine document appeared. */
function useSettled(pdfDoc: EngineDocument, currentPage: number): boolean {
  const pageRef = useRef(currentPage);
  pageRef.current = currentPage;
  const [settled, setSettled] = useState<EngineDocument | null>(null);
  useEffect(() => {
    const since = Date.now();
    const check = () => {
      if (!pageViewPainted(pageRef.current) && Date.now() - since < MAX_WAIT_MS) return false;
      setSettled(pdfDoc);
      return true;
    };
    if (check()) return;
    const timer = setInterval(() => check() && clearInterval(timer), CHECK_MS);
    return () => clearInterval(timer);
  }, [pdfDoc]);
  return settled === pdfDoc;
}

// Row geometry; the item's own box is fixed in sidebar.css to match.
const ROW_CHROME = 32;
const ROW_GAP = 10;
const LIST_PADDING = 12;
const ZONE_MARGIN = 600;

export function ThumbnailsPanel({ doc }: { doc: DocumentRecord }) {
  const listRef = useRef<HTMLDivElement>(null);
  const layersVersion = useLayersVersion();
  const settled = useSettled(doc.pdfDoc, doc.currentPage);
  const rows = useMemo(
    () => stackRows(doc.pageSizes.map((size) => thumbnailBox(size, doc.rotation).height + ROW_CHROME), ROW_GAP, LIST_PADDING),
    [doc.pageSizes, doc.rotation],
  );
  // Only the rows near the visible part of the list exist; their thumbnails are drawn once the
  // list has been still for a moment, so they do not compete with the pages while the reader
  // scrolls on.
  const [zone, setZone] = useState<[number, number]>([0, 0]);
  const [near, setNear] = useState<[number, number]>([0, 0]);
  const [focused, setFocused] = useState<number | null>(null);
  const focusWanted = useRef<number | null>(null);

  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const next = rowsInWindow(rows, list.scrollTop, list.clientHeight, ZONE_MARGIN);
    setZone((old) => (old[0] === next[0] && old[1] === next[1] ? old : next));
  }, [rows]);

  useLayoutEffect(() => {
    const list = listRef.current!;
    let frame: number | null = null;
    const onScroll = () => {
      if (frame === null) frame = requestAnimationFrame(() => ((frame = null), measure()));
    };
    measure();
    list.addEventListener("scroll", onScroll, { passive: true });
    const observer = new ResizeObserver(measure);
    observer.observe(list);
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      list.removeEventListener("scroll", onScroll);
      observer.disconnect();
    };
  }, [measure]);

  useEffect(() => {
    const timer = setTimeout(() => setNear(zone), SETTLE_MS);
    return () => clearTimeout(timer);
  }, [zone]);

  // The current page's row comes into view by its nearest edge, from the row geometry alone.
  const showRow = useCallback(
    (page: number) => {
      const list = listRef.current;
      if (!list) return;
      const top = scrollToRow(rows, page - 1, list.scrollTop, list.clientHeight);
      if (top !== list.scrollTop) list.scrollTop = top;
      measure();
    },
    [rows, measure],
  );
  useLayoutEffect(() => showRow(doc.currentPage), [doc.currentPage, doc.id, settled, showRow]);

  // Arrow keys move the focus to a row that may not exist yet: it is brought in, then focused.
  const moveFocus = useCallback(
    (page: number) => {
      if (page < 1 || page > rows.tops.length) return;
      focusWanted.current = page;
      setFocused(page);
      showRow(page);
    },
    [rows, showRow],
  );
  useEffect(() => {
    const page = focusWanted.current;
    if (page === null) return;
    const item = listRef.current?.querySelector<HTMLElement>(`[data-page="${page}"]`);
    if (!item) return;
    focusWanted.current = null;
    item.focus();
  });

  const distanceOf = useCallback(
    (page: number) => () => {
      const list = listRef.current;
      if (!list) return 0;
      const middle = rows.tops[page - 1] + rows.heights[page - 1] / 2;
      return Math.abs(middle - (list.scrollTop + list.clientHeight / 2));
    },
    [rows],
  );

  const pages: number[] = [];
  if (settled) {
    for (let i = zone[0]; i < zone[1]; i++) pages.push(i + 1);
    // The focused row stays while it has the focus, wherever the list is scrolled.
    if (focused !== null && focused <= rows.tops.length && !pages.includes(focused)) pages.push(focused);
  }

  return (
    <div className="nv-thumbs" ref={listRef}>
      {/* The rows wait with their bitmaps, so a long document's first paint is not held up. */}
      <div className="nv-thumbs-rows" style={{ height: rows.height }}>
        {pages.map((page) => (
          <Thumbnail
            key={page}
            pdfDoc={doc.pdfDoc}
            page={page}
            top={rows.tops[page - 1]}
            size={doc.pageSizes[page - 1]}
            rotation={doc.rotation}
            current={doc.currentPage === page}
            near={page > near[0] && page <= near[1]}
            layersVersion={layersVersion}
            distanceOf={distanceOf}
            onFocusChange={setFocused}
            onMove={moveFocus}
          />
        ))}
      </div>
    </div>
  );
}

interface ThumbnailProps {
  readonly pdfDoc: EngineDocument;
  readonly page: number;
  readonly size: { width: number; height: number };
  readonly rotation: number;
  readonly current: boolean;
  readonly near: boolean;
  /** Top of the row in the list. */
  readonly top: number;
  readonly layersVersion: number;
  readonly distanceOf: (page: number) => () => number;
  onFocusChange(page: number | null): void;
  onMove(page: number): void;
}

const Thumbnail = memo(function Thumbnail(props: ThumbnailProps) {
  const { pdfDoc, page, size, rotation, current, near, top, layersVersion, onFocusChange, onMove } = props;
  const t = useTexts();
  const itemRef = useRef<HTMLButtonElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const rendererRef = useRef<ThumbnailRenderer | null>(null);
  const [drawn, setDrawn] = useState(false);
  const box = thumbnailBox(size, rotation);

  useEffect(() => {
    const renderer = new ThumbnailRenderer(
      hostRef.current!,
      props.distanceOf(page),
      () => setDrawn(true),
      () => setDrawn(false),
    );
    rendererRef.current = renderer;
    return () => renderer.destroy();
    // The distance function reads the live scroll position; it never needs replacing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    rendererRef.current?.update(
      near ? { doc: pdfDoc, page, scale: box.scale, rotation, optionalContent: optionalContentOf(pdfDoc) } : null,
    );
  }, [pdfDoc, page, box.scale, rotation, near, layersVersion]);

  const go = () => goToPage(page, "jump");
  return (
    <button
      type="button"
      ref={itemRef}
      className={current ? "nv-thumb nv-current" : "nv-thumb"}
      data-page={page}
      style={{ top, height: box.height + ROW_CHROME }}
      aria-current={current ? "page" : undefined}
      title={t.sidebar.page(page)}
      onClick={go}
      onFocus={() => onFocusChange(page)}
      onBlur={() => onFocusChange(null)}
      onKeyDown={(e) => {
        // Handled here, so the window's keys (Space for the hand tool) leave it alone.
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          go();
        } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          onMove(page + (e.key === "ArrowDown" ? 1 : -1));
        }
      }}
    >
      <div
        className={drawn ? "nv-thumb-bitmap" : "nv-thumb-bitmap nv-loading"}
        ref={hostRef}
        style={{ width: box.width, height: box.height }}
      />
      <span className="nv-thumb-number">{page}</span>
    </button>
  );
});
