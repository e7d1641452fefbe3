// What each tool makes from a click, a drag or a list of points. Distances are in layer pixels.
import type { CursorMode } from "../../document/documentRecord";
import type { ToolState } from "../../document/annotationStore";
import { newItemId, normaliseRect, type AnnotationItem, type Point, type Rect } from "../../document/annotationItems";
import { layerBoxToPdf, toPdf, type PageGeometry } from "./geometry";
import type { PlacedCustom } from "../stamps/customStamps";

export type ToolClass = "click" | "drag" | "points" | "picture" | null;

export function toolClass(mode: CursorMode, tools: ToolState): ToolClass {
  switch (mode) {
    case "note":
    case "textbox":
    case "stamp":
      return "click";
    case "attach":
      return tools.pendingAttach ? "click" : null;
    case "ink":
    case "shape":
    case "callout":
    case "link":
      return "drag";
    case "redact":
      return tools.redactMode === "area" ? "drag" : null;
    case "measure":
      return tools.measureMode === "distance" ? "drag" : "points";
    case "polygon":
      return "points";
    case "signature":
      return tools.pendingSignature ? "picture" : null;
    case "image":
      return tools.pendingImage ? "picture" : null;
    default:
      return null;
  }
}

/** The pointer shown while a tool places things. */
export function placingCursor(mode: CursorMode): string {
  if (mode === "note" || mode === "signature" || mode === "image" || mode === "stamp" || mode === "attach") return "copy";
  if (mode === "textbox") return "text";
  return "crosshair";
}

export interface Placement {
  readonly item?: AnnotationItem;
  /** Select the new item (and, for notes and text boxes, start editing it). */
  readonly select?: boolean;
  readonly edit?: boolean;
  readonly tools?: Partial<ToolState>;
}

export interface PlaceContext {
  readonly docId: string;
  readonly page: number;
  readonly geometry: PageGeometry;
  readonly tools: ToolState;
  /** The standard stamp's name in the current language. */
  readonly stampLabel: (key: string) => string;
  /** The chosen custom stamp as it is placed now, or null for the standard stamp. */
  readonly customStamp?: () => PlacedCustom | null;
  readonly now?: number;
}

function base(ctx: PlaceContext) {
  const created = ctx.now ?? Date.now();
  return { id: newItemId(created), page: ctx.page, created };
}

function centredBox(ctx: PlaceContext, at: Point, width: number, height: number): Rect {
  return layerBoxToPdf(ctx.geometry, at.x - width / 2, at.y - height / 2, width, height);
}

export function placeByClick(mode: CursorMode, ctx: PlaceContext, at: Point): Placement {
  const { geometry: g, tools } = ctx;
  const s = g.s;
  const p = toPdf(g, at);
  switch (mode) {
    case "note":
      return { item: { ...base(ctx), kind: "note", color: tools.color, x: p.x, y: p.y, text: "" }, select: true, edit: true };
    case "textbox": {
      const rect = layerBoxToPdf(g, at.x, at.y - 8.4 * s, 240, 19.2 * s);
      return { item: { ...base(ctx), kind: "textbox", rect, text: "", color: tools.penColor, size: 12 }, select: true, edit: true };
    }
    case "stamp": {
      const custom = ctx.customStamp?.() ?? null;
      if (custom) {
        const height = custom.dataUrl && custom.aspect ? 170 / custom.aspect : custom.sub ? 67.6 : 52;
        const rect = centredBox(ctx, at, 170, height);
        const extra = { color: custom.color, ...(custom.sub ? { sub: custom.sub } : {}), ...(custom.dataUrl ? { dataUrl: custom.dataUrl } : {}) };
        return { item: { ...base(ctx), kind: "stamp", stamp: tools.stamp, label: custom.label, rect, custom: extra }, select: true };
      }
      const rect = centredBox(ctx, at, 170, 52);
      return { item: { ...base(ctx), kind: "stamp", stamp: tools.stamp, label: ctx.stampLabel(tools.stamp), rect }, select: true };
    }
    case "signature": {
      const pending = tools.pendingSignature;
      if (!pending) return {};
      const rect = centredBox(ctx, at, 180, 180 / pending.aspect);
      return { item: { ...base(ctx), kind: "signature", dataUrl: pending.dataUrl, rect }, select: true, tools: { pendingSignature: null } };
    }
    case "image": {
      const pending = tools.pendingImage;
      if (!pending) return {};
      const width = pending.aspect >= 1 ? 260 : 260 * pending.aspect;
      const rect = centredBox(ctx, at, width, width / pending.aspect);
      return { item: { ...base(ctx), kind: "image", dataUrl: pending.dataUrl, rect }, select: true, tools: { pendingImage: null } };
    }
    case "attach": {
      const file = tools.pendingAttach;
      if (!file) return {};
      const rect = { x1: p.x, y1: p.y - 18, x2: p.x + 18, y2: p.y };
      return {
        item: { ...base(ctx), kind: "attach", rect, name: file.name, mime: file.mime, data: file.data, description: "" },
        select: true,
        tools: { pendingAttach: null },
      };
    }
    default:
      return {};
  }
}

const distance = (a: Point, b: Point) => Math.hypot(b.x - a.x, b.y - a.y);

/** Releasing a drag; `points` holds every point for ink, else just the start and the end. */
export function placeByDrag(mode: CursorMode, ctx: PlaceContext, points: readonly Point[]): Placement {
  const { geometry: g, tools } = ctx;
  const s = g.s;
  const start = points[0];
  const end = points.at(-1) ?? start;
  if (!start) return {};
  const dx = Math.abs(end.x - start.x);
  const dy = Math.abs(end.y - start.y);
  const pdfBox = () => normaliseRect({ ...pair(toPdf(g, start), toPdf(g, end)) });
  switch (mode) {
    case "callout": {
      const anchor = distance(start, end) > 12 ? end : { x: start.x + 40 * s, y: start.y - 60 * s };
      const rect = layerBoxToPdf(g, anchor.x, anchor.y - 8.8 * s, 180, 19.8 * s);
      const item: AnnotationItem = { ...base(ctx), kind: "textbox", rect, text: "", color: tools.penColor, size: 11, callout: toPdf(g, start) };
      return { item, select: true, edit: true };
    }
    case "link":
      return dx >= 6 && dy >= 6 ? { tools: { pendingLink: { docId: ctx.docId, page: ctx.page, rect: pdfBox() } } } : {};
    case "redact":
      return dx >= 4 && dy >= 4 ? { item: { ...base(ctx), kind: "redact", rects: [pdfBox()], text: "" } } : {};
    case "measure":
      if (distance(start, end) < 6) return {};
      return {
        item: { ...base(ctx), kind: "measure", mode: "distance", points: [toPdf(g, start), toPdf(g, end)], scale: tools.measureScale, color: tools.penColor },
        select: true,
      };
    case "ink":
      if (points.length < 2) return {};
      return { item: { ...base(ctx), kind: "ink", paths: [points.map((p) => toPdf(g, p))], color: tools.penColor, width: 2 } };
    case "shape":
      if (tools.shape === "line" || tools.shape === "arrow") {
        if (distance(start, end) < 6) return {};
        const item: AnnotationItem = {
          ...base(ctx),
          kind: "line",
          p1: toPdf(g, start),
          p2: toPdf(g, end),
          arrow: tools.shape === "arrow",
          color: tools.penColor,
          width: 2,
        };
        return { item, select: true };
      }
      if (dx < 4 || dy < 4) return {};
      return { item: { ...base(ctx), kind: "shape", shape: tools.shape, rect: pdfBox(), color: tools.penColor, width: 2 }, select: true };
    default:
      return {};
  }
}

function pair(a: Point, b: Point): Rect {
  return { x1: a.x, y1: a.y, x2: b.x, y2: b.y };
}

/** Clicks closer than 3 pixels to the one before (a double-click's own clicks) are dropped. */
export function keptPoints(points: readonly Point[]): Point[] {
  return points.filter((p, i) => i === 0 || distance(points[i - 1], p) > 3);
}

export function finishPointList(mode: CursorMode, ctx: PlaceContext, clicked: readonly Point[]): Placement {
  const { geometry: g, tools } = ctx;
  const points = keptPoints(clicked);
  const perimeter = mode === "measure" && tools.measureMode === "perimeter";
  if (points.length < (perimeter ? 2 : 3)) return {};
  const pdfPoints = points.map((p) => toPdf(g, p));
  if (mode === "polygon") {
    return {
      item: { ...base(ctx), kind: "polygon", points: pdfPoints, cloud: tools.polyCloud, color: tools.penColor, width: 1.5 },
      select: true,
    };
  }
  if (mode !== "measure") return {};
  return {
    item: { ...base(ctx), kind: "measure", mode: tools.measureMode, points: pdfPoints, scale: tools.measureScale, color: tools.penColor },
    select: true,
  };
}
