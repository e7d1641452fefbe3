// Page thumbnails: drawn only near the visible part of the list; the current page is marked.
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useTexts } from "../../i18n";
import type { DocumentRecord } from "../../document/documentRecord";
import type { EngineDocument } from "../../document/pdfEngine";
import { optionalContentOf, useLayersVersion } from "../optionalContent";
import { goToPage } from "../viewActions";
import { scrollIntoList } from "./scrollIntoList";
import { ThumbnailRenderer, thumbnailBox } from "./thumbnailRenderer";

const RENDER_ZONE = "600px 0px";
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

export function ThumbnailsPanel({ doc }: { doc: DocumentRecord }) {
  const listRef = useRef<HTMLDivElement>(null);
  const [observer, setObserver] = useState<IntersectionObserver | null>(null);
  const [near, setNear] = useState<ReadonlySet<number>>(() => new Set());
  const layersVersion = useLayersVersion();
  const settled = useSettled(doc.pdfDoc, doc.currentPage);

  useEffect(() => {
    // The near set takes effect once the list has been still for a moment: while the reader
    // scrolls on, the list follows the page and its thumbnails would compete with the pages.
    const pending = new Set<number>();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const io = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          const page = Number((e.target as HTMLElement).dataset.page);
          if (e.isIntersecting) pending.add(page);
          else pending.delete(page);
        }
        clearTimeout(timer);
        timer = setTimeout(() => setNear(new Set(pending)), SETTLE_MS);
      },
      { root: listRef.current, rootMargin: RENDER_ZONE },
    );
    setObserver(io);
    return () => {
      clearTimeout(timer);
      io.disconnect();
    };
  }, []);

  // The current page's item comes into view by its nearest edge.
  useEffect(() => {
    const list = listRef.current;
    const item = list?.querySelector<HTMLElement>(`[data-page="${doc.currentPage}"]`);
    if (list && item) scrollIntoList(list, item);
  }, [doc.currentPage, doc.id, settled]);

  const distanceOf = useCallback(
    (el: HTMLElement) => () => {
      const list = listRef.current;
      if (!list) return 0;
      const a = el.getBoundingClientRect();
      const b = list.getBoundingClientRect();
      return Math.abs(a.top + a.height / 2 - (b.top + b.height / 2));
    },
    [],
  );

  return (
    <div className="nv-thumbs" ref={listRef}>
      {/* The items wait with their bitmaps, so a long document's first paint is not held up. */}
      {settled && doc.pageSizes.map((size, i) => (
        <Thumbnail
          key={i + 1}
          pdfDoc={doc.pdfDoc}
          page={i + 1}
          size={size}
          rotation={doc.rotation}
          current={doc.currentPage === i + 1}
          near={settled && near.has(i + 1)}
          observer={observer}
          layersVersion={layersVersion}
          distanceOf={distanceOf}
        />
      ))}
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
  readonly observer: IntersectionObserver | null;
  readonly layersVersion: number;
  readonly distanceOf: (el: HTMLElement) => () => number;
}

const Thumbnail = memo(function Thumbnail(props: ThumbnailProps) {
  const { pdfDoc, page, size, rotation, current, near, observer, layersVersion } = props;
  const t = useTexts();
  const itemRef = useRef<HTMLButtonElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const rendererRef = useRef<ThumbnailRenderer | null>(null);
  const [drawn, setDrawn] = useState(false);
  const box = thumbnailBox(size, rotation);

  useEffect(() => {
    const item = itemRef.current!;
    observer?.observe(item);
    return () => observer?.unobserve(item);
  }, [observer]);

  useEffect(() => {
    const renderer = new ThumbnailRenderer(
      hostRef.current!,
      props.distanceOf(itemRef.current!),
      () => setDrawn(true),
      () => setDrawn(false),
    );
    rendererRef.current = renderer;
    return () => renderer.destroy();
    // The distance function reads the live layout; it never needs replacing.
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
      aria-current={current ? "page" : undefined}
      title={t.sidebar.page(page)}
      onClick={go}
      onKeyDown={(e) => {
        // Handled here, so the window's keys (Space for the hand tool) leave it alone.
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          go();
        } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          const next = itemRef.current?.parentElement?.querySelector<HTMLElement>(
            `[data-page="${page + (e.key === "ArrowDown" ? 1 : -1)}"]`,
          );
          next?.focus();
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
