// Sticky notes: a 20 × 20 icon whose top-left corner is the clicked point.
import { pdfColor } from "../../../document/annotationItems";
import { annotate, appearance, form, name, nums, type Emitter } from "../base";
import { fmts } from "../format";

export const writeNote: Emitter<"note"> = (w, item) => {
  const rgb = pdfColor(item.color);
  const content = [
    `${fmts(...rgb)} rg 0.35 0.3 0.15 RG 0.8 w`,
    "1 6 18 13 re B",
    "4 6 m 4 1.5 l 8.5 6 l f",
    "0.3 0.27 0.2 RG 1 w",
    "4 15.5 m 16 15.5 l S",
    "4 12.5 m 16 12.5 l S",
    "4 9.5 m 12 9.5 l S",
  ].join("\n");
  const ap = form(w, content, { x1: 0, y1: 0, x2: 20, y2: 20 });
  const ctx = w.doc.context;
  annotate(
    w,
    item,
    "Text",
    {
      Rect: nums(w, [item.x, item.y - 20, item.x + 20, item.y]),
      Name: name("Comment"),
      Open: ctx.obj(false),
      C: nums(w, rgb),
      F: ctx.obj(28),
      AP: appearance(w, ap),
    },
    item.text,
  );
};
