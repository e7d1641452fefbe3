// Text corrections: the old words are covered in white and the new ones drawn over them.
import { rgb as color } from "@cantoo/pdf-lib";
import { page, rectBox, requireFont, type Emitter } from "../base";

export const writeTextEdit: Emitter<"textEdit"> = (w, item) => {
  const font = requireFont(w.regular);
  const r = rectBox(item.rect);
  const target = page(w, item.page);
  const height = r.y2 - r.y1;
  const textWidth = item.text ? font.widthOfTextAtSize(item.text, item.size) : 0;
  target.drawRectangle({
    x: r.x1 - 0.6,
    y: r.y1 - 0.6,
    width: Math.max(r.x2 - r.x1, textWidth) + 1.2,
    height: height + 1.2,
    color: color(1, 1, 1),
  });
  if (item.text) {
    target.drawText(item.text, {
      x: r.x1,
      y: r.y1 + (height - item.size) / 2 + 0.22 * item.size,
      size: item.size,
      font,
      color: color(0, 0, 0),
    });
  }
};
