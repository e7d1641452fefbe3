// Text markup: highlight, underline and strikeout over rect lists with quad points.
import { pdfColor } from "../../../document/annotationItems";
import { annotate, appearance, form, nums, type Emitter } from "../base";
import { boxArray, boxOfRects, fmts, quadPoints } from "../format";

const SUBTYPES = { highlight: "Highlight", underline: "Underline", strikeout: "StrikeOut" } as const;

export const writeHighlight: Emitter<"highlight"> = (w, item) => {
  const rgb = pdfColor(item.color);
  const box = boxOfRects(item.rects);
  const ctx = w.doc.context;
  let content: string;
  let resources;
  if (item.style === "highlight") {
    content = [`/GS0 gs ${fmts(...rgb)} rg`, ...item.rects.map((r) => `${fmts(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1)} re f`)].join("\n");
    resources = ctx.obj({ ExtGState: { GS0: { Type: "ExtGState", BM: "Multiply", CA: 1, ca: 1 } } });
  } else {
    const at = item.style === "underline" ? 0.1 : 0.48;
    content = [
      `${fmts(...rgb)} RG`,
      ...item.rects.map((r) => {
        const h = r.y2 - r.y1;
        const y = r.y1 + at * h;
        return `${fmts(Math.max(0.6, 0.07 * h))} w ${fmts(r.x1, y)} m ${fmts(r.x2, y)} l S`;
      }),
    ].join("\n");
  }
  const ap = form(w, content, box, resources);
  annotate(
    w,
    item,
    SUBTYPES[item.style],
    { Rect: nums(w, boxArray(box)), QuadPoints: nums(w, quadPoints(item.rects)), C: nums(w, rgb), F: ctx.obj(4), AP: appearance(w, ap) },
    item.text,
  );
};
