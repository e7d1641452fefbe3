// The text-flow view: each page's text as paragraphs ("reflow") or as its lines ("text"), loaded as it nears view.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTexts } from "../../i18n";
import { appState, stopAutoScroll, useAppState } from "../../document/appState";
import type { DocumentRecord } from "../../document/documentRecord";
import type { EngineDocument } from "../../document/pdfEngine";
import { autoScrollStep } from "../layout";
import { setPrimaryPaneControl, type PaneControl } from "../paneControl";
import { reportPage, setScale } from "../viewActions";
import {
  flowFontSize,
  LINE_PIXELS,
  LOAD_MARGIN,
  pageAtReadingLine,
  sectionAfter,
  sectionOrder,
  SECTION_MIN_HEIGHT,
  SECTION_OFFSET,
  type SectionTop,
} from "./flowLayout";
import { allBlank, paragraphsOf } from "./paragraphs";
import { pageTextLines, type TextLine } from "./textLines";
import "./textFlow.css";

type FlowMode = "reflow" | "text";
type Anchor = { page: number; fraction: number };

export function TextFlowView({ doc, nightMode }: { doc: DocumentRecord; nightMode: boolean }) {
  const { id, pdfDoc, pageCount, scale, navNonce, currentPage } = doc;
  const mode: FlowMode = doc.view.contentMode === "text" ? "text" : "reflow";
  const order = useMemo(() => sectionOrder(pageCount, doc.view.reverse), [pageCount, doc.view.reverse]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const sections = useRef(new Map<number, HTMLElement>());
  const [loaded, setLoaded] = useState<{ engine: EngineDocument; lines: ReadonlyMap<number, readonly TextLine[]> }>(
    () => ({ engine: pdfDoc, lines: new Map() }),
  );
  const lines = loaded.engine === pdfDoc ? loaded.lines : undefined;

  const live = useRef({ doc, order });
  live.current = { doc, order };
  const anchor = useRef<Anchor>({ page: currentPage, fraction: 0 });
  const jumpTop = useRef<number | null>(null);
  const frame = useRef<number | null>(null);

  // ---- the reader's place -----------------------------------------------------------------
  const restore = useCallback(() => {
    const el = scrollRef.current;
    const section = sections.current.get(anchor.current.page);
    if (!el || !section) return;
    el.scrollTop = section.offsetTop - SECTION_OFFSET + anchor.current.fraction * section.offsetHeight;
    jumpTop.current = el.scrollTop;
  }, []);

  const tops = (): SectionTop[] =>
    live.current.order.flatMap((page) => {
      const section = sections.current.get(page);
      return section ? [{ page, top: section.offsetTop }] : [];
    });

  /** The section under the point 12 pixels below the top, and how far down it that point is. */
  const measureAnchor = () => {
    const el = scrollRef.current;
    if (!el) return;
    const at = el.scrollTop + SECTION_OFFSET;
    let found: HTMLElement | null = null;
    let page = 0;
    for (const p of live.current.order) {
      const section = sections.current.get(p);
      if (!section || section.offsetTop > at) break;
      found = section;
      page = p;
    }
    if (found) anchor.current = { page, fraction: Math.max(0, (at - found.offsetTop) / Math.max(1, found.offsetHeight)) };
  };

  // A navigation request or a new mode puts the current page's section at the top.
  useLayoutEffect(() => {
    anchor.current = { page: currentPage, fraction: 0 };
    restore();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [navNonce, mode, restore]);

  // Text arriving, a new size or a new width moves the sections; the reader's place stays.
  useLayoutEffect(restore, [lines, scale, restore]);
  useEffect(() => {
    const el = scrollRef.current!;
    let width = el.clientWidth;
    const observer = new ResizeObserver(() => {
      if (el.clientWidth !== width) {
        width = el.clientWidth;
        restore();
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [restore]);

  // ---- loading near the view ----------------------------------------------------------------
  useEffect(() => {
    const root = scrollRef.current!;
    const requested = new Set<number>();
    let alive = true;
    const observer = new IntersectionObserver(
      (entries) => {
        // The engine answers in order: the sections nearest the view go first.
        const near = (e: IntersectionObserverEntry) => Math.abs(e.boundingClientRect.top - (e.rootBounds?.top ?? 0));
        for (const entry of [...entries].sort((a, b) => near(a) - near(b))) {
          if (!entry.isIntersecting) continue;
          const page = Number((entry.target as HTMLElement).dataset.page);
          observer.unobserve(entry.target);
          if (requested.has(page)) continue;
          requested.add(page);
          void pageTextLines(pdfDoc, page).then((pageLines) => {
            if (!alive) return;
            setLoaded((old) => {
              const map = new Map(old.engine === pdfDoc ? old.lines : []);
              map.set(page, pageLines);
              return { engine: pdfDoc, lines: map };
            });
          });
        }
      },
      { root, rootMargin: LOAD_MARGIN },
    );
    for (const section of sections.current.values()) observer.observe(section);
    return () => {
      alive = false;
      observer.disconnect();
    };
  }, [pdfDoc, order]);

  // ---- scrolling and the current page --------------------------------------------------------
  const onFrame = useCallback(() => {
    frame.current = null;
    const el = scrollRef.current;
    if (!el) return;
    const page = pageAtReadingLine(tops(), el.scrollTop, el.clientHeight);
    const record = live.current.doc;
    if (page !== null && page !== record.currentPage) reportPage(record.id, page);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => () => void (frame.current !== null && cancelAnimationFrame(frame.current)), []);

  const onScroll = () => {
    const el = scrollRef.current!;
    // The scroll of a jump is not the reader's.
    if (jumpTop.current !== null && Math.abs(el.scrollTop - jumpTop.current) < 1) return;
    jumpTop.current = null;
    measureAnchor();
    if (frame.current === null) frame.current = requestAnimationFrame(onFrame);
  };

  // ---- pane control, wheel zoom, auto-scroll ---------------------------------------------------
  const control: PaneControl = useMemo(
    () => ({
      screen(direction) {
        const el = scrollRef.current;
        if (el) el.scrollBy({ top: direction * 0.9 * el.clientHeight });
      },
      line(direction) {
        scrollRef.current?.scrollBy({ top: direction * LINE_PIXELS });
      },
      spread(direction) {
        const { doc: record, order: listed } = live.current;
        const target = sectionAfter(listed, record.currentPage, direction);
        if (target === null) return false;
        anchor.current = { page: target, fraction: 0 };
        const el = scrollRef.current;
        const section = sections.current.get(target);
        if (el && section) el.scrollTop = section.offsetTop - SECTION_OFFSET;
        return true;
      },
    }),
    [],
  );

  useEffect(() => {
    setPrimaryPaneControl(control);
    return () => setPrimaryPaneControl(null);
  }, [control]);

  useEffect(() => {
    const el = scrollRef.current!;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      const factor = e.deltaY < 0 ? 1.1 : 1 / 1.1;
      setScale((old) => old * factor, live.current.doc.id);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const autoScroll = useAppState((s) => s.autoScroll);
  useEffect(() => {
    if (!autoScroll) return;
    let carried = 0;
    let last: number | null = null;
    let handle = requestAnimationFrame(function step(time) {
      const el = scrollRef.current;
      if (!el) return;
      const move = autoScrollStep(carried, last === null ? 0 : time - last, appState.get().autoScrollSpeed);
      last = time;
      carried = move.carried;
      if (move.pixels > 0) {
        const before = el.scrollTop;
        el.scrollTop = before + move.pixels;
        if (el.scrollTop === before) return void stopAutoScroll();
      }
      handle = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(handle);
  }, [autoScroll]);

  // ---- view -------------------------------------------------------------------------------------
  const setSection = useCallback((page: number, el: HTMLElement | null) => {
    if (el) sections.current.set(page, el);
    else sections.current.delete(page);
  }, []);

  return (
    <div className={nightMode ? "nv-workspace nv-night" : "nv-workspace"}>
      <div
        ref={scrollRef}
        className={`nv-flow nv-flow-${mode}`}
        data-flow={mode}
        data-doc={id}
        style={{ fontSize: flowFontSize(mode, scale) }}
        onScroll={onScroll}
      >
        {order.map((page) => (
          <Section key={page} page={page} mode={mode} lines={lines?.get(page)} setSection={setSection} />
        ))}
      </div>
    </div>
  );
}

const Section = memo(function Section(props: {
  page: number;
  mode: FlowMode;
  lines: readonly TextLine[] | undefined;
  setSection(page: number, el: HTMLElement | null): void;
}) {
  const { page, mode, lines, setSection } = props;
  const t = useTexts();
  const paragraphs = useMemo(() => (lines && mode === "reflow" ? paragraphsOf(lines) : []), [lines, mode]);
  const ref = useCallback((el: HTMLElement | null) => setSection(page, el), [page, setSection]);
  let body: React.ReactNode = null;
  if (lines && allBlank(lines)) body = <p className="nv-flow-empty">{t.viewport.noTextLayer}</p>;
  else if (lines && mode === "reflow") body = paragraphs.map((text, i) => <p key={i}>{text}</p>);
  else if (lines) body = <pre>{lines.map((l) => l.text).join("\n")}</pre>;
  return (
    <section
      ref={ref}
      className="nv-flow-section"
      data-page={page}
      data-loaded={lines ? "" : undefined}
      style={lines ? undefined : { minHeight: SECTION_MIN_HEIGHT }}
    >
      <div className="nv-flow-marker">{t.viewport.page(page)}</div>
      {body}
    </section>
  );
});
