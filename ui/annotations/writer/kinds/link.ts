// Links: an action on a rectangle, with no appearance and no contents.
import type { PDFObject } from "@cantoo/pdf-lib";
import { annotate, literal, nums, rectBox, type Emitter } from "../base";
import { boxArray } from "../format";

export const writeLink: Emitter<"link"> = (w, item) => {
  const ctx = w.doc.context;
  let action: PDFObject;
  if (item.target.type === "page") {
    const count = w.doc.getPageCount();
    const number = Math.min(count, Math.max(1, Math.round(item.target.page) || 1));
    action = ctx.obj({ S: "GoTo", D: [w.doc.getPage(number - 1).ref, "XYZ", null, null, null] });
  } else {
    action = ctx.obj({ S: "URI", URI: literal(item.target.url) });
  }
  annotate(w, item, "Link", {
    Rect: nums(w, boxArray(rectBox(item.rect))),
    Border: nums(w, [0, 0, 0]),
    H: ctx.obj("I"),
    F: ctx.obj(4),
    A: action,
  });
};
