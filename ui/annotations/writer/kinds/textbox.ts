// Free text boxes: plain (typewriter) or with a callout arrow to a point.
import type { PDFObject } from "@cantoo/pdf-lib";
import { pdfColor, type Point } from "../../../document/annotationItems";
import { annotate, appearance, literal, name, nums, rectBox, requireFont, type Emitter } from "../base";
import { arrowBarbs, boxArray, boxOfPoints, fmts, grow, type Box } from "../format";
import { textForm, wrapText } from "../text";

/** Mid-point of the box edge nearest to c: left, right, bottom, top; the first of equals wins. */
function nearestEdge(b: Box, c: Point): Point {
  const xm = (b.x1 + b.x2) / 2;
  const ym = (b.y1 + b.y2) / 2;
  const candidates = [
    { x: b.x1, y: ym },
    { x: b.x2, y: ym },
    { x: xm, y: b.y1 },
    { x: xm, y: b.y2 },
  ];
  let best = candidates[0];
  let bestDistance = Infinity;
  for (const p of candidates) {
    const d = Math.hypot(p.x - c.x, p.y - c.y);
    if (d < bestDistance) [best, bestDistance] = [p, d];
  }
  return best;
}

export const writeTextbox: Emitter<"textbox"> = (w, item) => {
  const font = requireFont(w.regular);
  const rgb = pdfColor(item.color);
  const r = rectBox(item.rect);
  const s = item.size;
  const lines = wrapText(item.text, font, s, r.x2 - r.x1 - 4);
  const ctx = w.doc.context;
  const text = { lines, font, size: s, rgb, x: r.x1 + 2, y: r.y2 - 2 - 0.95 * s, lineHeight: 1.25 * s };
  const da = literal(`/Helv ${fmts(s)} Tf ${fmts(...rgb)} rg`);
  let entries: Record<string, PDFObject>;
  if (!item.callout) {
    const ap = textForm(w, { ...text, bbox: r });
    entries = { Rect: nums(w, boxArray(r)), IT: name("FreeTextTypeWriter"), F: ctx.obj(4), DA: da, AP: appearance(w, ap) };
  } else {
    const c = item.callout;
    const d = nearestEdge(r, c);
    const [b1, b2] = arrowBarbs(d, c, 8);
    const R = grow(boxOfPoints([{ x: r.x1, y: r.y1 }, { x: r.x2, y: r.y2 }, c, b1, b2]), 2);
    const w0 = r.x2 - r.x1;
    const h0 = r.y2 - r.y1;
    const prefix =
      `1 1 1 rg ${fmts(r.x1, r.y1, w0, h0)} re f ${fmts(...rgb)} RG 1 w ${fmts(r.x1, r.y1, w0, h0)} re S ` +
      `${fmts(d.x, d.y)} m ${fmts(c.x, c.y)} l S ${fmts(b1.x, b1.y)} m ${fmts(c.x, c.y)} l ${fmts(b2.x, b2.y)} l S`;
    const ap = textForm(w, { ...text, bbox: R, prefix });
    entries = {
      Rect: nums(w, boxArray(R)),
      IT: name("FreeTextCallout"),
      CL: nums(w, [c.x, c.y, d.x, d.y]),
      LE: name("OpenArrow"),
      RD: nums(w, [r.x1 - R.x1, r.y1 - R.y1, R.x2 - r.x2, R.y2 - r.y2]),
      BS: ctx.obj({ W: 1 }),
      C: nums(w, [1, 1, 1]),
      DA: da,
      AP: appearance(w, ap),
    };
  }
  annotate(w, item, "FreeText", entries, item.text);
};
