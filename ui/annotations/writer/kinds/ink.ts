// Freehand ink strokes.
import { pdfColor } from "../../../document/annotationItems";
import { annotate, nums, type Emitter } from "../base";
import { boxOfPoints, fmts, grow } from "../format";
import { penEntries } from "./stroke";

export const writeInk: Emitter<"ink"> = (w, item) => {
  const rgb = pdfColor(item.color);
  const strokes = item.paths.filter((p) => p.length > 0);
  const all = strokes.flat();
  if (all.length === 0) return;
  const box = grow(boxOfPoints(all), item.width);
  const content = [
    `${fmts(...rgb)} RG ${fmts(item.width)} w 1 J 1 j`,
    ...strokes.map((s) => s.map((p, i) => `${fmts(p.x, p.y)} ${i === 0 ? "m" : "l"}`).join(" ") + " S"),
  ].join("\n");
  const entries = penEntries(w, box, rgb, item.width, content);
  const inkList = w.doc.context.obj(strokes.map((s) => nums(w, s.flatMap((p) => [p.x, p.y]))));
  const { Rect, ...rest } = entries;
  annotate(w, item, "Ink", { Rect, InkList: inkList, ...rest });
};
