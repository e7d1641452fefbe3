// Entries shared by the pen-drawn kinds: box, colour, border width, print flag and appearance.
import type { PDFObject } from "@cantoo/pdf-lib";
import { appearance, form, nums, type Writer } from "../base";
import { boxArray, round3, type Box } from "../format";

export function penEntries(w: Writer, box: Box, rgb: readonly number[], width: number, content: string): Record<string, PDFObject> {
  const ctx = w.doc.context;
  return {
    Rect: nums(w, boxArray(box)),
    C: nums(w, rgb),
    BS: ctx.obj({ W: round3(width) }),
    F: ctx.obj(4),
    AP: appearance(w, form(w, content, box)),
  };
}
