// The annotation layer of one page: draws the page's items and the file's own annotations, and
// turns pointer input into new items, selection, moves and resizes.
import { locale } from "../../i18n";
import { errorText } from "../../document/errorText";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useAppState } from "../../document/appState";
import { saveFile } from "../../document/bridge";
import { useDocumentState } from "../../document/documentStore";
import { notify } from "../../document/toasts";
import { PX_PER_POINT, type PageOverlayProps } from "../../document/pageOverlays";
import { annotations, getTools, setTools, useItems, useTools } from "../../document/annotationStore";
import { penCss, type AnnotationItem, type Point } from "../../document/annotationItems";
import { arrowHeadPath, cloudPath, polylinePath } from "../tools/drawing";
import { toPdf, type PageGeometry } from "../tools/geometry";
import { canMove, canResize, layerBounds, movedBy, resizedBy } from "../tools/moveResize";
import { finishPointList, placeByClick, placeByDrag, placingCursor, toolClass, type Placement } from "../tools/placement";
import { registerPageViewport } from "../tools/viewportRegistry";
import { toolTexts } from "../toolTexts";
import { knownUserName, placedCustom } from "../stamps/customStamps";
import { measureLabel } from "../writer/kinds/measureLabel";
import { loadFileAnnotations, type FileAnnotation } from "./fileAnnotations";
import { FileAnnotationMarks } from "./FileAnnotationMarks";
import { ItemView, MeasureLabel } from "./ItemView";
import { NoteEditor, TextboxEditor } from "./Editors";
import "./annotationLayer.css";

type Gesture =
  | { kind: "drag"; pointerId: number; points: Point[] }
  | { kind: "move" | "resize"; pointerId: number; start: Point; original: AnnotationItem; changed: boolean };

/** Pages outside the render zone draw nothing and listen to nothing. */
export function AnnotationLayer(props: PageOverlayProps) {
  return props.visible ? <PageAnnotationLayer {...props} /> : null;
}

function PageAnnotationLayer(props: PageOverlayProps) {
  const { docId, pdfDoc, box, scale, rotation, visible, primary } = props;
  const page = box.page;
  const [geometry, setGeometry] = useState<PageGeometry | null>(null);
  const [fileAnnots, setFileAnnots] = useState<readonly FileAnnotation[]>([]);
  const items = useItems(docId).filter((i) => i.page === page);
  const tools = useTools();
  const mode = useDocumentState((s) => s.cursorMode);
  const night = useAppState((s) => s.nightMode);
  const layerRef = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const [live, setLive] = useState<Point[] | null>(null);
  const [pointList, setPointList] = useState<{ points: Point[]; hover: Point | null } | null>(null);
  const [hover, setHover] = useState<Point | null>(null);

  // ---- geometry and file annotations --------------------------------------------------------
  useEffect(() => {
    if (!visible) return;
    let cancelled = false;
    void pdfDoc.getPage(page).then((p) => {
      if (cancelled) return;
      const vp = p.getViewport({ scale: scale * PX_PER_POINT, rotation: (p.rotate + rotation) % 360 });
      setGeometry({ transform: vp.transform, s: scale * PX_PER_POINT, width: vp.width, height: vp.height });
    }, () => undefined);
    return () => {
      cancelled = true;
    };
  }, [pdfDoc, page, scale, rotation, visible]);

  useEffect(() => {
    if (!geometry || !primary || !visible) return;
    return registerPageViewport(docId, page, geometry);
  }, [geometry, primary, visible, docId, page]);

  useEffect(() => {
    if (!visible) return;
    let cancelled = false;
    void loadFileAnnotations(pdfDoc, page).then((list) => !cancelled && setFileAnnots(list), () => undefined);
    return () => {
      cancelled = true;
    };
  }, [pdfDoc, page, visible]);

  // A point list is abandoned when the tool or its variant changes.
  useEffect(() => setPointList(null), [mode, tools.measureMode, tools.polyCloud]);

  const cls = primary ? toolClass(mode, tools) : null;

  // Enter finishes a point list, Backspace takes back its last point.
  useEffect(() => {
    if (!pointList || !geometry) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter") finishPoints(pointList.points);
      else if (e.key === "Backspace") setPointList((l) => (l && l.points.length > 1 ? { ...l, points: l.points.slice(0, -1) } : null));
      else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  if (!visible || !geometry) return null;
  const g = geometry;

  // ---- placing -------------------------------------------------------------------------------
  const context = () => ({
    docId,
    page,
    geometry: g,
    tools: getTools(),
    stampLabel: (key: string) => stampName(key),
    customStamp: () => placedCustom(getTools().customStampId, knownUserName(), new Date(), locale()),
  });
  const layerPoint = (e: { clientX: number; clientY: number }): Point => {
    const r = layerRef.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const apply = (placement: Placement) => {
    const patch: Parameters<typeof setTools>[0] = { ...placement.tools };
    if (placement.item) {
      annotations.add(docId, placement.item);
      if (placement.select) {
        Object.assign(patch, { selectedId: placement.item.id, selectedFileAnnot: null, editingNoteId: placement.edit ? placement.item.id : null });
      }
    }
    if (Object.keys(patch).length > 0) setTools(patch);
  };

  const finishPoints = (points: Point[]) => {
    setPointList(null);
    apply(finishPointList(mode, context(), points));
  };

  const onLayerPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !isLayerTarget(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
    const at = layerPoint(e);
    if (cls === "drag") {
      layerRef.current!.setPointerCapture(e.pointerId);
      gesture.current = { kind: "drag", pointerId: e.pointerId, points: [at] };
      setTools({ selectedId: null, selectedFileAnnot: null, editingNoteId: null });
      setLive([at]);
    } else if (cls === "points") {
      setTools({ selectedId: null, selectedFileAnnot: null });
      setPointList((l) => ({ points: [...(l?.points ?? []), at], hover: at }));
    } else if (cls === "click" || cls === "picture") {
      apply(placeByClick(mode, context(), at));
    }
  };

  const onLayerPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const at = layerPoint(e);
    const gs = gesture.current;
    if (gs?.kind === "drag" && gs.pointerId === e.pointerId) {
      gs.points = mode === "ink" ? [...gs.points, at] : [gs.points[0], at];
      setLive(gs.points);
      return;
    }
    if (gs && gs.pointerId === e.pointerId && (gs.kind === "move" || gs.kind === "resize")) {
      const dx = at.x - gs.start.x;
      const dy = at.y - gs.start.y;
      if (!gs.changed && Math.abs(dx) < 1 && Math.abs(dy) < 1) return;
      gs.changed = true;
      const patch = gs.kind === "move" ? movedBy(gs.original, g, dx, dy) : resizedBy(gs.original, g, dx, dy);
      annotations.update(docId, gs.original.id, patch, false);
      return;
    }
    if (cls === "points" && pointList) setPointList({ ...pointList, hover: at });
    if (cls === "picture") setHover(at);
  };

  const onLayerPointerUp = (e: ReactPointerEvent<HTMLDivElement>, cancelled = false) => {
    const gs = gesture.current;
    if (!gs || gs.pointerId !== e.pointerId) return;
    gesture.current = null;
    if (gs.kind === "drag") {
      setLive(null);
      if (!cancelled) apply(placeByDrag(mode, context(), gs.points.length === 1 && mode !== "ink" ? [gs.points[0], gs.points[0]] : gs.points));
      return;
    }
    if (!gs.changed) return;
    // One undo step per gesture: back to the start, then the final state with undo.
    const final = annotations.list(docId).find((i) => i.id === gs.original.id);
    annotations.update(docId, gs.original.id, gs.original, false);
    if (final && !cancelled) annotations.update(docId, gs.original.id, final, true);
  };

  // ---- items ---------------------------------------------------------------------------------
  const onItemPress = (e: ReactPointerEvent, item: AnnotationItem) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const t = getTools();
    const editingNoteId = item.kind === "note" || t.editingNoteId === item.id ? item.id : null;
    if (t.selectedId !== item.id || t.selectedFileAnnot || t.editingNoteId !== editingNoteId) {
      setTools({ selectedId: item.id, selectedFileAnnot: null, editingNoteId });
    }
    if (t.editingNoteId === item.id && item.kind === "textbox") return; // clicks go to the editor
    if (!canMove(item)) return;
    e.preventDefault();
    layerRef.current!.setPointerCapture(e.pointerId);
    gesture.current = { kind: "move", pointerId: e.pointerId, start: layerPoint(e), original: item, changed: false };
  };

  const onResizePress = (e: ReactPointerEvent, item: AnnotationItem) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    layerRef.current!.setPointerCapture(e.pointerId);
    gesture.current = { kind: "resize", pointerId: e.pointerId, start: layerPoint(e), original: item, changed: false };
  };

  const onItemDoubleClick = (item: AnnotationItem) => {
    if (item.kind === "textbox") setTools({ selectedId: item.id, editingNoteId: item.id });
    else if (item.kind === "attach") void saveAttachment(item);
    else if (item.kind === "link") setTools({ pendingLink: { docId, page, rect: item.rect, id: item.id } });
  };

  const itemsLive = primary;
  const selected = items.find((i) => i.id === tools.selectedId) ?? null;
  const editing = items.find((i) => i.id === tools.editingNoteId) ?? null;
  const placing = cls !== null;

  return (
    <div
      ref={layerRef}
      className={`nv-annot-layer${placing ? " placing" : ""}`}
      style={placing ? { cursor: placingCursor(mode) } : undefined}
      data-annot-page={page}
      data-mode={mode}
      {...(placing ? { "data-nv-own-pointer": "" } : {})}
      onPointerDown={onLayerPointerDown}
      onPointerMove={onLayerPointerMove}
      onPointerUp={(e) => onLayerPointerUp(e)}
      onPointerCancel={(e) => onLayerPointerUp(e, true)}
      onPointerLeave={() => setHover(null)}
      onDoubleClick={(e) => {
        if (cls === "points" && pointList && isLayerTarget(e.target)) finishPoints(pointList.points);
      }}
    >
      <FileAnnotationMarks
        docId={docId}
        page={page}
        g={g}
        list={fileAnnots}
        active={primary && !placing && mode !== "highlight"}
      />
      {items.map((item) => (
        <ItemView
          key={item.id}
          item={item}
          g={g}
          selected={item.id === tools.selectedId}
          live={itemsLive && !(item.kind === "highlight" && mode === "highlight")}
          night={night}
          editing={item.id === tools.editingNoteId}
          onPress={onItemPress}
          onDoubleClick={onItemDoubleClick}
        />
      ))}
      {primary && selected && <SelectionFrame item={selected} g={g} onResizePress={onResizePress} docId={docId} />}
      {primary && editing?.kind === "note" && <NoteEditor docId={docId} item={editing} g={g} />}
      {primary && editing?.kind === "textbox" && <TextboxEditor docId={docId} item={editing} g={g} />}
      {live && <LiveDrag mode={mode} points={live} g={g} />}
      {pointList && <LivePoints mode={mode} points={pointList.points} hover={pointList.hover} g={g} />}
      {cls === "picture" && hover && <Ghost at={hover} />}
    </div>
  );
}

function isLayerTarget(target: EventTarget): boolean {
  const el = target as Element;
  return el.classList?.contains("nv-annot-layer") || el.classList?.contains("nv-annot-live");
}

function stampName(key: string): string {
  const names = toolTexts().stamps as Record<string, string>;
  return names[key] ?? key;
}

async function saveAttachment(item: Extract<AnnotationItem, { kind: "attach" }>): Promise<void> {
  const t = toolTexts();
  try {
    const name = item.name.split(/[\\/]/).pop() || "attachment";
    const saved = await saveFile(name, item.data);
    if (saved) notify(t.attachSaved(saved.split(/[\\/]/).pop() ?? saved));
  } catch (error) {
    notify(t.attachSaveFailed(errorText(error)), "error");
  }
}

function SelectionFrame(props: {
  item: AnnotationItem;
  g: PageGeometry;
  docId: string;
  onResizePress: (e: ReactPointerEvent, item: AnnotationItem) => void;
}) {
  const { item, g } = props;
  const t = toolTexts();
  const b = layerBounds(item, g);
  const pad = item.kind === "highlight" ? 0 : 3;
  const deleteTop = item.kind === "highlight" ? b.top - 26 : b.top - pad - 26;
  return (
    <>
      {item.kind !== "highlight" && (
        <div className="nv-annot-frame" style={{ left: b.left - pad, top: b.top - pad, width: b.width + 2 * pad, height: b.height + 2 * pad }} />
      )}
      <button
        type="button"
        className="nv-annot-delete"
        data-nv-own-pointer=""
        style={{ left: b.left + b.width + pad - 22, top: Math.max(0, deleteTop) }}
        title={t.deleteTitle}
        aria-label={t.deleteTitle}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => annotations.remove(props.docId, item.id)}
      >
        ×
      </button>
      {canResize(item) && (
        <div
          className="nv-annot-handle"
          data-nv-own-pointer=""
          style={{ left: b.left + b.width - 5, top: b.top + b.height - 5 }}
          onPointerDown={(e) => props.onResizePress(e, item)}
        />
      )}
    </>
  );
}

function LiveDrag({ mode, points, g }: { mode: string; points: Point[]; g: PageGeometry }) {
  const tools = getTools();
  const color = penCss(tools.penColor);
  const s = g.s;
  const [a, b] = [points[0], points.at(-1) ?? points[0]];
  let d = "";
  let width = 2 * s;
  let label: string | null = null;
  if (mode === "ink") d = polylinePath(points);
  else if (mode === "shape" && (tools.shape === "line" || tools.shape === "arrow")) {
    d = polylinePath([a, b]);
    if (tools.shape === "arrow") d += " " + arrowHeadPath(a, b, Math.max(10, 4 * width));
  } else if (mode === "shape" && tools.shape === "ellipse") {
    const [rx, ry] = [Math.abs(b.x - a.x) / 2, Math.abs(b.y - a.y) / 2];
    const [cx, cy] = [(a.x + b.x) / 2, (a.y + b.y) / 2];
    d = `M${cx - rx} ${cy} A${rx} ${ry} 0 1 0 ${cx + rx} ${cy} A${rx} ${ry} 0 1 0 ${cx - rx} ${cy} Z`;
  } else if (mode === "shape" || mode === "link" || mode === "redact") {
    d = polylinePath([a, { x: b.x, y: a.y }, b, { x: a.x, y: b.y }], true);
  } else if (mode === "callout") {
    width = 1.5 * s;
    d = polylinePath([b, a]) + " " + arrowHeadPath(b, a, Math.max(10, 4 * width));
  } else if (mode === "measure") {
    width = 1.5 * s;
    d = polylinePath([a, b]);
    label = measureLabel("distance", [toPdf(g, a), toPdf(g, b)], tools.measureScale, navigator.language);
  }
  return (
    <>
      <svg className="nv-annot-svg nv-annot-live">
        <path d={d} stroke={mode === "redact" ? "#d92b2b" : color} strokeWidth={width} fill="none" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
      {label && <MeasureLabel at={{ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }} text={label} />}
    </>
  );
}

function LivePoints({ mode, points, hover, g }: { mode: string; points: Point[]; hover: Point | null; g: PageGeometry }) {
  const tools = getTools();
  const color = penCss(tools.penColor);
  const all = hover ? [...points, hover] : points;
  const measuring = mode === "measure";
  const area = measuring && tools.measureMode === "area";
  const d = mode === "polygon" && tools.polyCloud && all.length >= 3 ? cloudPath(all, 6 * g.s) : polylinePath(all, area);
  const label =
    measuring && all.length >= 2
      ? measureLabel(tools.measureMode, all.map((p) => toPdf(g, p)), tools.measureScale, navigator.language)
      : null;
  const anchor = all.at(-1)!;
  return (
    <>
      <svg className="nv-annot-svg nv-annot-live">
        <path
          d={d}
          stroke={color}
          strokeWidth={(measuring ? 1 : 1.5) * g.s}
          strokeDasharray={measuring ? "6 4" : undefined}
          fill={area ? "rgba(217,43,43,0.08)" : "none"}
        />
        {points.map((p, i) => (
          <circle key={i} cx={p.x} cy={p.y} r={3} fill="#fff" stroke={color} strokeWidth={1} />
        ))}
      </svg>
      {label && <MeasureLabel at={anchor} text={label} />}
    </>
  );
}

function Ghost({ at }: { at: Point }) {
  const tools = getTools();
  const pending = tools.pendingImage ?? tools.pendingSignature;
  if (!pending) return null;
  const width = tools.pendingImage ? (pending.aspect >= 1 ? 260 : 260 * pending.aspect) : 180;
  const height = width / pending.aspect;
  return <img className="nv-annot-ghost" src={pending.dataUrl} alt="" style={{ left: at.x - width / 2, top: at.y - height / 2, width, height }} />;
}
