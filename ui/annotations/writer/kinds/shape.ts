// Rectangles and ellipses.
import { pdfColor } from "../../../document/annotationItems";
import { annotate, rectBox, type Emitter } from "../base";
import { fmts } from "../format";
import { penEntries } from "./stroke";

const K = 0.5523;

export const writeShape: Emitter<"shape"> = (w, item) => {
  const rgb = pdfColor(item.color);
  const r = rectBox(item.rect);
  const W = item.width;
  const head = `${fmts(...rgb)} RG ${fmts(W)} w`;
  let content: string;
  if (item.shape === "rect") {
    content = `${head}\n${fmts(r.x1 + W / 2, r.y1 + W / 2, r.x2 - r.x1 - W, r.y2 - r.y1 - W)} re S`;
  } else {
    const cx = (r.x1 + r.x2) / 2;
    const cy = (r.y1 + r.y2) / 2;
    const rx = (r.x2 - r.x1 - W) / 2;
    const ry = (r.y2 - r.y1 - W) / 2;
    content = [
      head,
      `${fmts(cx + rx, cy)} m`,
      `${fmts(cx + rx, cy + K * ry, cx + K * rx, cy + ry, cx, cy + ry)} c`,
      `${fmts(cx - K * rx, cy + ry, cx - rx, cy + K * ry, cx - rx, cy)} c`,
      `${fmts(cx - rx, cy - K * ry, cx - K * rx, cy - ry, cx, cy - ry)} c`,
      `${fmts(cx + K * rx, cy - ry, cx + rx, cy - K * ry, cx + rx, cy)} c S`,
    ].join("\n");
  }
  annotate(w, item, item.shape === "rect" ? "Square" : "Circle", penEntries(w, r, rgb, W, content));
};
