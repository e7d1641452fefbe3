// Measurements: distance, perimeter and area with a scaled, localised label.
import type { PDFObject } from "@cantoo/pdf-lib";
import { pdfColor, type Point } from "../../../document/annotationItems";
import { annotate, appearance, name, nums, requireFont, type Emitter } from "../base";
import { boxArray, boxOfPoints, fmts, grow } from "../format";
import { textForm } from "../text";
import { length, measureLabel } from "./measureLabel";

export { measuredValue, measureLabel } from "./measureLabel";

function outline(points: readonly Point[], closed: boolean): string {
  return points.map((p, i) => `${fmts(p.x, p.y)} ${i === 0 ? "m" : "l"}`).join(" ") + (closed ? " h" : "");
}

export const writeMeasure: Emitter<"measure"> = (w, item) => {
  const points = item.points;
  if (points.length < 2) return;
  const font = requireFont(w.regular);
  const rgb = pdfColor(item.color);
  const label = measureLabel(item.mode, points, item.scale, w.locale);
  const anchor =
    item.mode === "distance"
      ? { x: (points[0].x + points[1].x) / 2, y: (points[0].y + points[1].y) / 2 }
      : item.mode === "area"
        ? { x: points.reduce((s, p) => s + p.x, 0) / points.length, y: points.reduce((s, p) => s + p.y, 0) / points.length }
        : points[points.length - 1];
  const u = font.widthOfTextAtSize(label, 9);
  const f = anchor.x - u / 2;
  const p = anchor.y + 4;
  const area = item.mode === "area";
  let content = "";
  if (area) content += `q ${fmts(...rgb)} rg /GS0 gs ${outline(points, true)} f Q `;
  content += `${fmts(...rgb)} RG 1 w 1 J 1 j ${outline(points, area)} S`;
  if (item.mode === "distance" && points.length === 2) {
    const [a, b] = points;
    const len = length(a, b) || 1;
    const i = (-(b.y - a.y) / len) * 4;
    const k = ((b.x - a.x) / len) * 4;
    for (const end of [a, b]) content += ` ${fmts(end.x - i, end.y - k)} m ${fmts(end.x + i, end.y + k)} l S`;
  }
  content += ` 1 1 1 rg ${fmts(f - 2, p - 2.5, u + 4)} 12 re f`;
  const box = grow(boxOfPoints([...points, { x: f - 3, y: p - 3 }, { x: f + u + 3, y: p + 11 }]), 5);
  const ctx = w.doc.context;
  const ap = textForm(w, {
    lines: [label],
    font,
    size: 9,
    rgb,
    bbox: box,
    x: f,
    y: p,
    lineHeight: 0,
    prefix: content,
    extra: { ExtGState: ctx.obj({ GS0: { Type: "ExtGState", ca: 0.15, CA: 1 } }) },
  });
  const geometry: Record<string, PDFObject> =
    item.mode === "distance"
      ? { L: nums(w, [points[0].x, points[0].y, points[1].x, points[1].y]) }
      : { Vertices: nums(w, points.flatMap((q) => [q.x, q.y])) };
  const subtype = { distance: "Line", perimeter: "PolyLine", area: "Polygon" }[item.mode];
  const intent = { distance: "LineDimension", perimeter: "PolyLineDimension", area: "PolygonDimension" }[item.mode];
  annotate(
    w,
    item,
    subtype,
    {
      Rect: nums(w, boxArray(box)),
      ...geometry,
      IT: name(intent),
      C: nums(w, rgb),
      BS: ctx.obj({ W: 1 }),
      F: ctx.obj(4),
      AP: appearance(w, ap),
    },
    label,
  );
};
