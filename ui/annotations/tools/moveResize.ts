// Moving and resizing a selected item. Pointer deltas arrive in layer pixels.
import { normaliseRect, type AnnotationItem, type Point, type Rect } from "../../document/annotationItems";
import { layerBoxToPdf, pdfRectToLayer, toLayer, toPdf, type PageGeometry } from "./geometry";

type Kind = AnnotationItem["kind"];

const FIXED: ReadonlySet<Kind> = new Set(["highlight", "note", "redact", "link", "textEdit"]);
const RESIZABLE: ReadonlySet<Kind> = new Set(["shape", "stamp", "textbox", "signature", "image"]);
const KEEPS_ASPECT: ReadonlySet<Kind> = new Set(["stamp", "signature", "image"]);

export const canMove = (item: AnnotationItem): boolean => !FIXED.has(item.kind);
export const canResize = (item: AnnotationItem): boolean => RESIZABLE.has(item.kind);

/** The PDF-space vector for a pointer delta (rotation-aware). */
function pdfDelta(g: PageGeometry, dx: number, dy: number): Point {
  const o = toPdf(g, { x: 0, y: 0 });
  const d = toPdf(g, { x: dx, y: dy });
  return { x: d.x - o.x, y: d.y - o.y };
}

const shift = (p: Point, d: Point): Point => ({ x: p.x + d.x, y: p.y + d.y });
const shiftRect = (r: Rect, d: Point): Rect => ({ x1: r.x1 + d.x, y1: r.y1 + d.y, x2: r.x2 + d.x, y2: r.y2 + d.y });

/** The fields that change when `item` (as it was at gesture start) is dragged by (dx, dy) pixels. */
export function movedBy(item: AnnotationItem, g: PageGeometry, dx: number, dy: number): Partial<AnnotationItem> {
  const d = pdfDelta(g, dx, dy);
  switch (item.kind) {
    case "ink":
      return { paths: item.paths.map((path) => path.map((p) => shift(p, d))) };
    case "polygon":
    case "measure":
      return { points: item.points.map((p) => shift(p, d)) };
    case "line":
      return { p1: shift(item.p1, d), p2: shift(item.p2, d) };
    case "textbox":
    case "shape":
    case "stamp":
    case "signature":
    case "image":
    case "attach":
      return { rect: shiftRect(item.rect, d) };
    default:
      return {};
  }
}

/** Resizing from the bottom-right handle; pictures and stamps keep their shape. */
export function resizedBy(item: AnnotationItem, g: PageGeometry, dx: number, dy: number): Partial<AnnotationItem> {
  if (!("rect" in item) || !canResize(item)) return {};
  const box = pdfRectToLayer(g, item.rect);
  const width = Math.max(20, box.width + dx);
  const height = KEEPS_ASPECT.has(item.kind) ? width / (box.width / box.height) : Math.max(14, box.height + dy);
  return { rect: layerBoxToPdf(g, box.left, box.top, width, height) } as Partial<AnnotationItem>;
}

/** The item's bounding box in layer pixels, for hit areas and pop-up placement. */
export function layerBounds(item: AnnotationItem, g: PageGeometry): { left: number; top: number; width: number; height: number } {
  const points = pointsOf(item);
  if (points) {
    const ps = points.map((p) => toLayer(g, p));
    const xs = ps.map((p) => p.x);
    const ys = ps.map((p) => p.y);
    const left = Math.min(...xs);
    const top = Math.min(...ys);
    return { left, top, width: Math.max(...xs) - left, height: Math.max(...ys) - top };
  }
  if (item.kind === "note") {
    const p = toLayer(g, { x: item.x, y: item.y });
    return { left: p.x, top: p.y, width: 22, height: 22 };
  }
  if (item.kind === "highlight" || item.kind === "redact") {
    const boxes = item.rects.map((r) => pdfRectToLayer(g, normaliseRect(r)));
    const left = Math.min(...boxes.map((b) => b.left));
    const top = Math.min(...boxes.map((b) => b.top));
    const right = Math.max(...boxes.map((b) => b.left + b.width));
    const bottom = Math.max(...boxes.map((b) => b.top + b.height));
    return { left, top, width: right - left, height: bottom - top };
  }
  return pdfRectToLayer(g, (item as { rect: Rect }).rect);
}

export function pointsOf(item: AnnotationItem): readonly Point[] | null {
  switch (item.kind) {
    case "ink":
      return item.paths.flat();
    case "polygon":
    case "measure":
      return item.points;
    case "line":
      return [item.p1, item.p2];
    default:
      return null;
  }
}
