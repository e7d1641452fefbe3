// One scrolling pane of pages. The primary pane follows the record's page and applies fit zoom;
// the split view's second pane keeps its own page. Both share zoom, rotation, layout and tools.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { appState, stopAutoScroll, useAppState } from "../document/appState";
import type { CursorMode, DocumentRecord } from "../document/documentRecord";
import {
  anchorScrollTop,
  autoScrollStep,
  buildSpreads,
  centreOn,
  clampScale,
  fitScale,
  isContinuous,
  isFacing,
  layoutPane,
  nextZoomStep,
  pagePointAt,
  pagesInZone,
  previousZoomStep,
  readingPosition,
  spreadIndexOf,
  wheelTurn,
  WHEEL_TURN_MS,
  type Anchor,
  type PaneLayout,
  type PagePoint,
} from "./layout";
import { createLinkService } from "./linkService";
import { useLoupeZoom } from "./loupeZoom";
import { useLayersVersion } from "./optionalContent";
import { PageBox } from "./PageBox";
import { copySnapshot, drawLens } from "./pageBitmaps";
import { setPrimaryPaneControl, type PaneControl } from "./paneControl";
import {
  LOUPE_SIZE,
  linksReact,
  loupeArea,
  marqueeDragStarted,
  marqueeRelease,
  pointInBoxes,
  pointerShape,
  rectBetween,
  snapshotTooSmall,
  textTakesPointer,
  type Point,
} from "./tools";
import { applyFitScale, setScale } from "./viewActions";
import type { NavMode } from "./viewOps";

export interface PaneProps {
  readonly doc: DocumentRecord;
  readonly primary: boolean;
  /** The page this pane shows and its navigation counter. */
  readonly page: number;
  readonly navNonce: number;
  readonly cursorMode: CursorMode;
  readonly nightMode: boolean;
  /** A navigation request (links, spread moves, wheel turns). */
  onGo(page: number, mode?: NavMode): void;
  /** The page under the reading line changed (continuous layouts). */
  onReport(page: number): void;
}

type Edge = "top" | "bottom";
type Drag =
  | { kind: "hand"; pointerId: number; x: number; y: number; left: number; top: number }
  | { kind: "snapshot"; pointerId: number; start: Point }
  | { kind: "marquee"; pointerId: number; start: Point; started: boolean };

const LINE_PIXELS = 60;

/** Presses on these are left to the element itself. */
const OWN_POINTER = "input, textarea, select, button, .annotationLayer section, .popup, [data-nv-own-pointer]";

export function Pane(props: PaneProps) {
  const { doc, primary, page, navNonce, cursorMode, nightMode } = props;
  const { scale, rotation, zoomMode, pageCount, pageSizes, view } = doc;
  const continuous = isContinuous(view.layout);
  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const rectRef = useRef<HTMLDivElement>(null);
  const lensRef = useRef<HTMLDivElement>(null);
  const lensCanvasRef = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [visible, setVisible] = useState<ReadonlySet<number>>(() => new Set());
  // A fitted pane draws nothing until its first fit, so no page is rendered at a scale about to change.
  const [fitted, setFitted] = useState(() => !primary || zoomMode === "custom");
  const [dragging, setDragging] = useState(false);
  const layersVersion = useLayersVersion();
  const loupeZoom = useLoupeZoom();

  const layout: PaneLayout = useMemo(
    () =>
      layoutPane({
        pageCount,
        pageSizes,
        scale,
        rotation,
        view,
        page: continuous ? 0 : page,
        paneWidth: size.width,
      }),
    // `view` counts only through the fields that move pages.
    [pageCount, pageSizes, scale, rotation, view.layout, view.coverPage, view.reverse, continuous ? 0 : page, size.width],
  );

  // Latest values for handlers that outlive a render.
  const live = useRef({ props, layout, continuous, loupeZoom });
  live.current = { props, layout, continuous, loupeZoom };

  const anchor = useRef<Anchor>({ page, fraction: 0 });
  const pendingEdge = useRef<Edge>("top");
  const pendingZoom = useRef<(PagePoint & { scale: number }) | null>(null);
  const seen = useRef<{
    nonce: number;
    scale: number;
    rotation: number;
    arrangement: string;
    sizes: DocumentRecord["pageSizes"];
  } | null>(null);
  const jumpTop = useRef<number | null>(null);
  const lastWheelTurn = useRef(-Infinity);
  const drag = useRef<Drag | null>(null);
  const pointer = useRef<{ clientX: number; clientY: number } | null>(null);
  const frame = useRef<number | null>(null);

  // ---- size -------------------------------------------------------------------------------
  useLayoutEffect(() => {
    const el = scrollRef.current!;
    const measure = () =>
      setSize((old) =>
        old.width === el.clientWidth && old.height === el.clientHeight
          ? old
          : { width: el.clientWidth, height: el.clientHeight },
      );
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // ---- jumps and the anchor ---------------------------------------------------------------
  const setScrollTop = (el: HTMLElement, top: number) => {
    el.scrollTop = top;
    jumpTop.current = el.scrollTop;
  };

  const centre = useCallback((point: PagePoint) => {
    const el = scrollRef.current!;
    const box = live.current.layout.boxes.find((b) => b.page === point.page);
    if (!box) return;
    const to = centreOn(box, point.fx, point.fy, el.clientWidth, el.clientHeight);
    el.scrollLeft = to.left;
    el.scrollTop = to.top;
    anchor.current = readingPosition(live.current.layout.boxes, el.scrollTop, el.clientHeight) ?? anchor.current;
  }, []);

  useLayoutEffect(() => {
    const el = scrollRef.current!;
    const before = seen.current;
    // A new arrangement of pages is a jump to the pane's page too (the split pane has no nonce for it).
    const arrangement = `${view.layout}|${view.coverPage}|${view.reverse}`;
    seen.current = { nonce: navNonce, scale, rotation, arrangement, sizes: pageSizes };
    const jumpToAnchor = () => {
      const box = layout.boxes.find((b) => b.page === anchor.current.page);
      if (box) setScrollTop(el, anchorScrollTop(box, anchor.current.fraction));
    };
    if (!before || before.nonce !== navNonce || before.arrangement !== arrangement) {
      anchor.current = { page, fraction: 0 };
      if (continuous) jumpToAnchor();
      else setScrollTop(el, pendingEdge.current === "bottom" ? el.scrollHeight : 0);
      pendingEdge.current = "top";
      pendingZoom.current = null;
      return;
    }
    if (before.scale !== scale || before.rotation !== rotation) {
      const zoom = pendingZoom.current;
      pendingZoom.current = null;
      if (zoom && Math.abs(zoom.scale - scale) <= 0.005) centre(zoom);
      else jumpToAnchor();
    } else if (before.sizes !== pageSizes) {
      // Page sizes that arrive late move the boxes; the reader's place stays.
      jumpToAnchor();
    }
  }, [layout, navNonce, page, scale, rotation, pageSizes, continuous, centre, view.layout, view.coverPage, view.reverse]);

  // ---- fit zoom (primary pane) ------------------------------------------------------------
  // Again when the real sizes of a long document arrive: the current page may not be page 1's size.
  useEffect(() => {
    if (!primary || zoomMode === "custom" || !(size.width > 0)) return;
    const record = live.current.props.doc;
    const spreads = buildSpreads(record.pageCount, view.layout, view.coverPage, record.view.reverse);
    const spread = spreads[spreadIndexOf(spreads, record.currentPage)] ?? [];
    const fit = fitScale(zoomMode, spread, isFacing(view.layout), record.pageSizes, rotation, size.width, size.height);
    if (fit !== null) applyFitScale(record.id, fit);
    setFitted(true);
  }, [primary, zoomMode, rotation, view.layout, view.coverPage, size.width, size.height, pageSizes]);

  // ---- render zone ------------------------------------------------------------------------
  // Computed from the layout and the scroll position once per frame, not observed per page box.
  const updateZone = useCallback(() => {
    const el = scrollRef.current;
    if (!el || !live.current.continuous) return;
    const pages = pagesInZone(live.current.layout.boxes, {
      top: el.scrollTop,
      left: el.scrollLeft,
      width: el.clientWidth,
      height: el.clientHeight,
    });
    setVisible((old) => (old.size === pages.length && pages.every((p) => old.has(p)) ? old : new Set(pages)));
  }, []);

  // ---- scrolling, reporting and the loupe ---------------------------------------------------
  const drawLoupe = useCallback(() => {
    const lens = lensRef.current;
    const canvas = lensCanvasRef.current;
    const content = contentRef.current;
    const at = pointer.current;
    if (!lens || !canvas || !content) return;
    if (!at || live.current.props.cursorMode !== "loupe") {
      lens.hidden = true;
      return;
    }
    const rect = content.getBoundingClientRect();
    const p = { x: at.clientX - rect.left, y: at.clientY - rect.top };
    const boxes = live.current.layout.boxes;
    if (!pointInBoxes(boxes, p)) {
      lens.hidden = true;
      return;
    }
    const frameRect = lens.parentElement!.getBoundingClientRect();
    lens.style.left = `${at.clientX - frameRect.left - LOUPE_SIZE / 2}px`;
    lens.style.top = `${at.clientY - frameRect.top - LOUPE_SIZE / 2}px`;
    lens.hidden = false;
    const workspace = getComputedStyle(content);
    drawLens(canvas, content, boxes, loupeArea(p, live.current.loupeZoom), LOUPE_SIZE, {
      background: workspace.getPropertyValue("--nv-workspace-bg").trim() || "#e4e5e7",
      page: live.current.props.nightMode ? "#000000" : "#ffffff",
      night: live.current.props.nightMode,
    });
  }, []);

  // A jump's own scroll event moves the zone but reports nothing.
  const reportNext = useRef(false);
  const onFrame = useCallback(() => {
    frame.current = null;
    const el = scrollRef.current;
    if (!el) return;
    updateZone();
    const report = reportNext.current;
    reportNext.current = false;
    if (!report) return void drawLoupe();
    const { layout: current, continuous: isCont, props: p } = live.current;
    const position = readingPosition(current.boxes, el.scrollTop, el.clientHeight);
    if (position) {
      anchor.current = position;
      if (isCont && position.page !== p.page) p.onReport(position.page);
    }
    drawLoupe();
  }, [drawLoupe, updateZone]);

  const requestFrame = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(onFrame);
  }, [onFrame]);

  useEffect(() => () => void (frame.current !== null && cancelAnimationFrame(frame.current)), []);

  const onScroll = () => {
    const el = scrollRef.current!;
    // The scroll event of a navigation jump is not the user's.
    if (jumpTop.current !== null && el.scrollTop === jumpTop.current) {
      jumpTop.current = null;
      requestFrame();
      return;
    }
    jumpTop.current = null;
    reportNext.current = true;
    requestFrame();
  };

  useEffect(() => {
    if (cursorMode !== "loupe") pointer.current = null;
    requestFrame();
  }, [cursorMode, loupeZoom, nightMode, requestFrame]);

  // The boxes moved or the pane was resized: the zone follows at once, before the next paint.
  useLayoutEffect(updateZone, [layout, size, updateZone]);

  // ---- spread moves and pane control -------------------------------------------------------
  const spreadMove = useCallback((direction: number, edge: Edge = "top"): boolean => {
    const { layout: current, props: p } = live.current;
    const index = spreadIndexOf(current.spreads, p.page);
    const target = current.spreads[index + direction];
    if (!target) return false;
    pendingEdge.current = edge;
    p.onGo(target[0], "step");
    return true;
  }, []);

  const control: PaneControl = useMemo(
    () => ({
      screen(direction) {
        const el = scrollRef.current;
        if (!el) return;
        if (!live.current.continuous) {
          if (direction > 0 && el.scrollTop + el.clientHeight >= el.scrollHeight - 2) return void spreadMove(1, "top");
          if (direction < 0 && el.scrollTop <= 0) return void spreadMove(-1, "bottom");
        }
        el.scrollBy({ top: direction * 0.9 * el.clientHeight });
      },
      line(direction) {
        scrollRef.current?.scrollBy({ top: direction * LINE_PIXELS });
      },
      spread: (direction) => spreadMove(direction, "top"),
    }),
    [spreadMove],
  );

  useEffect(() => {
    if (!primary) return;
    setPrimaryPaneControl(control);
    return () => setPrimaryPaneControl(null);
  }, [primary, control]);

  // ---- zoom at a point -----------------------------------------------------------------------
  const zoomAt = useCallback(
    (at: Point, requested: number) => {
      const { layout: current, props: p } = live.current;
      const point = pagePointAt(current.boxes, at.x, at.y);
      const target = clampScale(requested);
      const now = p.doc.scale;
      if (!point) return;
      if (Math.abs(target - now) < 0.001) return centre(point);
      pendingZoom.current = { ...point, scale: target };
      setScale((old) => old * (target / now), p.doc.id);
    },
    [centre],
  );

  // ---- wheel ---------------------------------------------------------------------------------
  useEffect(() => {
    const el = scrollRef.current!;
    const onWheel = (e: WheelEvent) => {
      const { props: p, continuous: isCont } = live.current;
      if (e.ctrlKey) {
        e.preventDefault();
        const factor = e.deltaY < 0 ? 1.1 : 1 / 1.1;
        setScale((old) => old * factor, p.doc.id);
        return;
      }
      if (isCont || e.deltaY === 0) return;
      const now = performance.now();
      // Right after a turn the wheel keeps still, so the new page is not scrolled past its edge.
      if (now - lastWheelTurn.current < WHEEL_TURN_MS) {
        e.preventDefault();
        return;
      }
      const turn = wheelTurn(
        e.deltaY,
        { top: el.scrollTop, height: el.scrollHeight, clientHeight: el.clientHeight },
        now,
        lastWheelTurn.current,
      );
      if (turn !== 0 && spreadMove(turn, turn > 0 ? "top" : "bottom")) {
        lastWheelTurn.current = now;
        e.preventDefault();
      }
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [spreadMove]);

  // ---- auto-scroll (primary pane) ------------------------------------------------------------
  const autoScroll = useAppState((s) => s.autoScroll);
  useEffect(() => {
    if (!primary || !autoScroll) return;
    let carried = 0;
    let last: number | null = null;
    let id = requestAnimationFrame(function step(time) {
      const el = scrollRef.current;
      if (!el) return;
      const elapsed = last === null ? 0 : time - last;
      last = time;
      const move = autoScrollStep(carried, elapsed, appState.get().autoScrollSpeed);
      carried = move.carried;
      if (move.pixels > 0) {
        const before = el.scrollTop;
        el.scrollTop = before + move.pixels;
        if (el.scrollTop === before) {
          carried = 0;
          if (live.current.continuous || !spreadMove(1, "top")) {
            stopAutoScroll();
            return;
          }
        }
      }
      id = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(id);
  }, [primary, autoScroll, spreadMove]);

  // ---- tools ---------------------------------------------------------------------------------
  const contentPoint = (e: { clientX: number; clientY: number }): Point => {
    const rect = contentRef.current!.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  };

  const showRect = (a: Point | null, b?: Point) => {
    const el = rectRef.current;
    if (!el) return;
    if (!a || !b) {
      el.hidden = true;
      return;
    }
    const r = rectBetween(a, b);
    Object.assign(el.style, { left: `${r.x}px`, top: `${r.y}px`, width: `${r.width}px`, height: `${r.height}px` });
    el.hidden = false;
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    if (target.closest(OWN_POINTER)) return;
    const mode = live.current.props.cursorMode;
    const el = scrollRef.current!;
    if (mode === "marquee" && (e.button === 2 || (e.button === 0 && e.altKey))) {
      e.preventDefault();
      zoomAt(contentPoint(e), previousZoomStep(live.current.props.doc.scale));
      return;
    }
    if (e.button !== 0) return;
    if (mode === "select") {
      target.closest(".nv-text-layer")?.classList.add("selecting");
      return;
    }
    if (mode === "hand") {
      drag.current = { kind: "hand", pointerId: e.pointerId, x: e.clientX, y: e.clientY, left: el.scrollLeft, top: el.scrollTop };
      setDragging(true);
    } else if (mode === "snapshot") {
      drag.current = { kind: "snapshot", pointerId: e.pointerId, start: contentPoint(e) };
    } else if (mode === "marquee") {
      drag.current = { kind: "marquee", pointerId: e.pointerId, start: contentPoint(e), started: false };
    } else {
      return;
    }
    e.preventDefault();
    el.setPointerCapture(e.pointerId);
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    if (live.current.props.cursorMode === "loupe") {
      pointer.current = { clientX: e.clientX, clientY: e.clientY };
      requestFrame();
    }
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const el = scrollRef.current!;
    if (d.kind === "hand") {
      el.scrollLeft = d.left - (e.clientX - d.x);
      el.scrollTop = d.top - (e.clientY - d.y);
    } else if (d.kind === "snapshot") {
      showRect(d.start, contentPoint(e));
    } else {
      const now = contentPoint(e);
      if (!d.started && marqueeDragStarted(d.start, now)) drag.current = { ...d, started: true };
      if (drag.current?.kind === "marquee" && drag.current.started) showRect(d.start, now);
    }
  };

  const endDrag = (e: React.PointerEvent<HTMLDivElement>, cancelled: boolean) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    drag.current = null;
    setDragging(false);
    showRect(null);
    if (cancelled) return;
    const end = contentPoint(e);
    const el = scrollRef.current!;
    if (d.kind === "snapshot") {
      const area = rectBetween(d.start, end);
      if (!snapshotTooSmall(area)) void copySnapshot(contentRef.current!, live.current.layout.boxes, area);
    } else if (d.kind === "marquee") {
      const scaleNow = live.current.props.doc.scale;
      const outcome = marqueeRelease(d.started ? rectBetween(d.start, end) : null, end, scaleNow, el.clientWidth, el.clientHeight);
      zoomAt(outcome.at, outcome.kind === "stepIn" ? nextZoomStep(scaleNow) : outcome.scale);
    }
  };

  useEffect(() => {
    const clearSelecting = () => {
      for (const layer of contentRef.current?.querySelectorAll(".nv-text-layer.selecting") ?? []) {
        layer.classList.remove("selecting");
      }
    };
    window.addEventListener("pointerup", clearSelecting);
    return () => window.removeEventListener("pointerup", clearSelecting);
  }, []);

  // ---- links ---------------------------------------------------------------------------------
  const linkService = useMemo(
    () =>
      createLinkService({
        doc: doc.pdfDoc,
        currentPage: () => live.current.props.page,
        goToPage: (p, mode) => live.current.props.onGo(p, mode),
        linksActive: () => linksReact(live.current.props.cursorMode),
      }),
    [doc.pdfDoc],
  );

  // ---- view ----------------------------------------------------------------------------------
  // The same elements while only the current page moves, so a scroll report re-renders no box.
  const pageBoxes = useMemo(
    () =>
      layout.boxes.map((box) => (
        <PageBox
          key={box.page}
          docId={doc.id}
          pdfDoc={doc.pdfDoc}
          box={box}
          scale={scale}
          rotation={rotation}
          visible={fitted && (continuous ? visible.has(box.page) : true)}
          primary={primary}
          layersVersion={layersVersion}
          linkService={linkService}
        />
      )),
    [layout.boxes, doc.id, doc.pdfDoc, scale, rotation, fitted, continuous, visible, primary, layersVersion, linkService],
  );
  const classes = ["nv-pane"];
  if (textTakesPointer(cursorMode)) classes.push("nv-text-pointer");
  else classes.push("nv-no-select");
  if (linksReact(cursorMode)) classes.push("nv-links");
  const cursor = pointerShape(cursorMode, dragging);

  return (
    <div className="nv-pane-frame">
      <div
        ref={scrollRef}
        className={classes.join(" ")}
        style={cursor ? { cursor } : undefined}
        data-pane={primary ? "primary" : "secondary"}
        onScroll={onScroll}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={(e) => endDrag(e, false)}
        onPointerCancel={(e) => endDrag(e, true)}
        onPointerLeave={() => {
          if (live.current.props.cursorMode !== "loupe") return;
          pointer.current = null;
          requestFrame();
        }}
        onContextMenu={(e) => cursorMode === "marquee" && e.preventDefault()}
      >
        <div ref={contentRef} className="nv-content" style={{ width: layout.width, height: layout.height }}>
          {pageBoxes}
          <div ref={rectRef} className="nv-drag-rect" hidden />
        </div>
      </div>
      <div ref={lensRef} className="nv-loupe" hidden>
        <canvas ref={lensCanvasRef} />
      </div>
      {!primary && (
        <div className="nv-pane-counter">
          {page} / {pageCount}
        </div>
      )}
    </div>
  );
}
