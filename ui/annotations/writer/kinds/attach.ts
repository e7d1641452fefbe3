// File attachments: the file travels inside the PDF, shown as a paperclip.
import { PDFHexString, type PDFObject } from "@cantoo/pdf-lib";
import { annotate, appearance, form, literal, name, nums, rectBox, type Emitter } from "../base";
import { boxArray, fmt, fmts } from "../format";

/** ASCII stand-in for /F: accents dropped, anything else outside printable ASCII becomes "_". */
export function asciiFileName(fileName: string): string {
  return fileName
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^\x20-\x7e]/g, "_");
}

export const writeAttach: Emitter<"attach"> = (w, item) => {
  const ctx = w.doc.context;
  const r = rectBox(item.rect);
  const u = Math.min(r.x2 - r.x1, r.y2 - r.y1) / 18;
  const P = (a: number, b: number) => fmts(r.x1 + a * u, r.y1 + b * u);
  const content = [
    `q 0.25 0.27 0.32 RG ${fmt(1.5 * u)} w 1 J 1 j`,
    `${P(11.5, 5)} m ${P(11.5, 13.5)} l ${P(11.5, 16.5)} ${P(7, 16.5)} ${P(7, 13.5)} c ${P(7, 3.5)} l ` +
      `${P(7, 0.5)} ${P(13.5, 0.5)} ${P(13.5, 3.5)} c ${P(13.5, 12)} l S`,
    `${P(9.25, 5)} m ${P(9.25, 13)} l S Q`,
  ].join("\n");
  const params: Record<string, PDFObject> = { Size: ctx.obj(item.data.length), ModDate: literal(w.date) };
  const fileDict: Record<string, PDFObject> = { Type: name("EmbeddedFile"), Params: ctx.obj(params) };
  if (item.mime) fileDict.Subtype = name(item.mime);
  const file = ctx.register(ctx.flateStream(item.data, fileDict));
  const fileEntry: Record<string, PDFObject> = {
    Type: name("Filespec"),
    F: literal(asciiFileName(item.name)),
    UF: PDFHexString.fromText(item.name),
    EF: ctx.obj({ F: file, UF: file }),
  };
  if (item.description) fileEntry.Desc = PDFHexString.fromText(item.description);
  annotate(
    w,
    item,
    "FileAttachment",
    {
      Rect: nums(w, boxArray(r)),
      FS: ctx.register(ctx.obj(fileEntry)),
      Name: name("Paperclip"),
      C: nums(w, [0.25, 0.27, 0.32]),
      F: ctx.obj(4),
      AP: appearance(w, form(w, content, r)),
    },
    item.description || item.name,
  );
};
