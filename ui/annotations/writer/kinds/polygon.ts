// Polygons and clouds.
import type { PDFObject } from "@cantoo/pdf-lib";
import { pdfColor, type Point } from "../../../document/annotationItems";
import { annotate, nums, type Emitter } from "../base";
import { boxOfPoints, fmts, grow } from "../format";
import { penEntries } from "./stroke";

function shoelace(points: readonly Point[]): number {
  let sum = 0;
  points.forEach((p, i) => {
    const q = points[(i + 1) % points.length];
    sum += p.x * q.y - q.x * p.y;
  });
  return sum;
}

/** Scalloped outline: arcs of radius about 6 bulging outwards along every edge; null under 3 corners. */
export function cloudOutline(points: readonly Point[]): string | null {
  if (points.length < 3) return null;
  const sign = shoelace(points) > 0 ? -1 : 1;
  const arcs: string[] = [];
  let start: Point | null = null;
  points.forEach((a, i) => {
    const b = points[(i + 1) % points.length];
    const s = Math.hypot(b.x - a.x, b.y - a.y);
    if (s < 0.000001) return;
    const n = Math.max(1, Math.round(s / 12));
    const ux = (b.x - a.x) / s;
    const uy = (b.y - a.y) / s;
    const nx = -uy * sign;
    const ny = ux * sign;
    const step = s / n;
    const bulge = 0.6 * step;
    for (let k = 0; k < n; k++) {
      const p0 = { x: a.x + ux * step * k, y: a.y + uy * step * k };
      const p1 = { x: a.x + ux * step * (k + 1), y: a.y + uy * step * (k + 1) };
      start ??= p0;
      arcs.push(`${fmts(p0.x + nx * bulge, p0.y + ny * bulge, p1.x + nx * bulge, p1.y + ny * bulge, p1.x, p1.y)} c`);
    }
  });
  if (!start) return null;
  const first: Point = start;
  return `${fmts(first.x, first.y)} m ${arcs.join(" ")} h`;
}

function closedOutline(points: readonly Point[]): string {
  return points.map((p, i) => `${fmts(p.x, p.y)} ${i === 0 ? "m" : "l"}`).join(" ") + " h";
}

export const writePolygon: Emitter<"polygon"> = (w, item) => {
  if (item.points.length === 0) return;
  const rgb = pdfColor(item.color);
  const W = item.width;
  const box = grow(boxOfPoints(item.points), W + (item.cloud ? 9.6 : 0));
  const outline = (item.cloud ? cloudOutline(item.points) : null) ?? closedOutline(item.points);
  const { Rect, ...rest } = penEntries(w, box, rgb, W, `${fmts(...rgb)} RG ${fmts(W)} w 1 j\n${outline} S`);
  const entries: Record<string, PDFObject> = { Rect, Vertices: nums(w, item.points.flatMap((p) => [p.x, p.y])), ...rest };
  if (item.cloud) entries.BE = w.doc.context.obj({ S: "C", I: 1 });
  annotate(w, item, "Polygon", entries);
};
