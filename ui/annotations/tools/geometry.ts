// Conversions between a page's layer pixels (origin top-left of the page box) and PDF points.
import { normaliseRect, type Point, type Rect } from "../../document/annotationItems";

/** The page viewport's transform: PDF user space → layer pixels, as [a, b, c, d, e, f]. */
export type Matrix = readonly number[];

export interface PageGeometry {
  readonly transform: Matrix;
  /** Screen pixels per PDF point. */
  readonly s: number;
  readonly width: number;
  readonly height: number;
}

export function toLayer(g: PageGeometry, p: Point): Point {
  const [a, b, c, d, e, f] = g.transform;
  return { x: a * p.x + c * p.y + e, y: b * p.x + d * p.y + f };
}

export function toPdf(g: PageGeometry, p: Point): Point {
  const [a, b, c, d, e, f] = g.transform;
  const det = a * d - b * c;
  const x = p.x - e;
  const y = p.y - f;
  return { x: (d * x - c * y) / det, y: (a * y - b * x) / det };
}

/** A layer rectangle given as left, top, width, height → a normalised PDF rectangle. */
export function layerBoxToPdf(g: PageGeometry, left: number, top: number, width: number, height: number): Rect {
  const p = toPdf(g, { x: left, y: top });
  const q = toPdf(g, { x: left + width, y: top + height });
  return normaliseRect({ x1: p.x, y1: p.y, x2: q.x, y2: q.y });
}

export interface LayerBox {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

/** A PDF rectangle → the layer box that covers it (any view rotation). */
export function pdfRectToLayer(g: PageGeometry, r: Rect): LayerBox {
  const corners = [
    toLayer(g, { x: r.x1, y: r.y1 }),
    toLayer(g, { x: r.x2, y: r.y2 }),
    toLayer(g, { x: r.x1, y: r.y2 }),
    toLayer(g, { x: r.x2, y: r.y1 }),
  ];
  const xs = corners.map((c) => c.x);
  const ys = corners.map((c) => c.y);
  const left = Math.min(...xs);
  const top = Math.min(...ys);
  return { left, top, width: Math.max(...xs) - left, height: Math.max(...ys) - top };
}

/** The rotation of the view over PDF space, in degrees clockwise (0, 90, 180, 270). */
export function viewRotation(g: PageGeometry): number {
  const [a, b] = g.transform;
  return ((Math.round((Math.atan2(b, a) * 180) / Math.PI / 90) * 90) % 360 + 360) % 360;
}
