// Lines and arrows.
import { pdfColor } from "../../../document/annotationItems";
import { annotate, nums, type Emitter } from "../base";
import { arrowBarbs, boxOfPoints, fmts, grow } from "../format";
import { penEntries } from "./stroke";

export const writeLine: Emitter<"line"> = (w, item) => {
  const rgb = pdfColor(item.color);
  const W = item.width;
  const head = Math.max(8, 4 * W);
  const box = grow(boxOfPoints([item.p1, item.p2]), W + (item.arrow ? head : 0));
  const lines = [`${fmts(...rgb)} RG ${fmts(W)} w 1 J 1 j`, `${fmts(item.p1.x, item.p1.y)} m ${fmts(item.p2.x, item.p2.y)} l S`];
  if (item.arrow) {
    const [a1, a2] = arrowBarbs(item.p1, item.p2, head);
    lines.push(`${fmts(a1.x, a1.y)} m ${fmts(item.p2.x, item.p2.y)} l ${fmts(a2.x, a2.y)} l S`);
  }
  const { Rect, ...rest } = penEntries(w, box, rgb, W, lines.join("\n"));
  const ctx = w.doc.context;
  annotate(w, item, "Line", {
    Rect,
    L: nums(w, [item.p1.x, item.p1.y, item.p2.x, item.p2.y]),
    LE: ctx.obj(item.arrow ? ["None", "OpenArrow"] : ["None", "None"]),
    ...rest,
  });
};
