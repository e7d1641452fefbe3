// Redaction marks: red outlines until the redaction is applied.
import { annotate, appearance, form, nums, type Emitter } from "../base";
import { boxArray, boxOfRects, fmts, grow, quadPoints } from "../format";

export const writeRedact: Emitter<"redact"> = (w, item) => {
  const box = grow(boxOfRects(item.rects), 1);
  const content = ["0.85 0.17 0.17 RG 1 w", ...item.rects.map((r) => `${fmts(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1)} re S`)].join("\n");
  const ap = form(w, content, box);
  annotate(
    w,
    item,
    "Redact",
    {
      Rect: nums(w, boxArray(box)),
      QuadPoints: nums(w, quadPoints(item.rects)),
      C: nums(w, [0.85, 0.17, 0.17]),
      IC: nums(w, [0, 0, 0]),
      F: w.doc.context.obj(4),
      AP: appearance(w, ap),
    },
    item.text || undefined,
  );
};
