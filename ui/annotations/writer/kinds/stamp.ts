// Rubber stamps: standard labels, custom text stamps and custom picture stamps.
import { PDFImage, type PDFFont } from "@cantoo/pdf-lib";
import { STAMP_RGB } from "../../../document/annotationItems";
import { annotate, appearance, form, name, nums, rectBox, requireFont, type Emitter, type Writer } from "../base";
import { boxArray, fmt, fmts, type Box, type Rgb } from "../format";
import { codes, fontResources, textForm } from "../text";
import { embedDataUrl } from "./picture";

const NAMES: Record<string, string> = {
  approved: "Approved",
  draft: "Draft",
  confidential: "Confidential",
  final: "Final",
  void: "Void",
};

function frames(r: Box, rgb: Rgb, n: number, grey: boolean): string {
  const w = r.x2 - r.x1;
  const h = r.y2 - r.y1;
  return (
    `q 0.9 g ${grey ? "0.85 G " : ""}/GS0 gs ${fmts(...rgb)} RG ${fmt(0.8 * n)} w ${fmts(r.x1 + n, r.y1 + n, w - 2 * n, h - 2 * n)} re S ` +
    `${fmt(0.35 * n)} w ${fmts(r.x1 + 2.2 * n, r.y1 + 2.2 * n, w - 4.4 * n, h - 4.4 * n)} re S Q`
  );
}

function fitted(font: PDFFont, text: string, size: number, room: number): number {
  const width = font.widthOfTextAtSize(text, size);
  return width > room && width > 0 ? (size * room) / width : size;
}

function translucent(w: Writer) {
  return w.doc.context.obj({ GS0: { Type: "ExtGState", CA: 0.9, ca: 0.9 } });
}

function centredLine(font: PDFFont, fontKey: string, text: string, size: number, rgb: Rgb, cx: number, y: number): string {
  const x = cx - font.widthOfTextAtSize(text, size) / 2;
  return `BT /${fontKey} ${fmt(size)} Tf ${fmts(...rgb)} rg 1 0 0 1 ${fmts(x, y)} Tm ${codes(font, text)} Tj ET`;
}

export const writeStamp: Emitter<"stamp"> = (w, item) => {
  const r = rectBox(item.rect);
  const width = r.x2 - r.x1;
  const h = r.y2 - r.y1;
  const n = 0.06 * Math.min(width, h);
  const ctx = w.doc.context;
  const custom = item.custom;
  let ap;
  let contents = item.label;
  if (!custom) {
    const bold = requireFont(w.bold);
    const rgb = STAMP_RGB[item.stamp] ?? STAMP_RGB.received;
    const label = item.label.toUpperCase();
    const p = Number(fmt(fitted(bold, label, 0.48 * h, width - 6 * n)));
    ap = textForm(w, {
      lines: [label],
      font: bold,
      size: p,
      rgb,
      bbox: r,
      x: r.x1 + width / 2,
      y: r.y1 + h / 2 - 0.36 * p,
      lineHeight: 0,
      centred: true,
      prefix: frames(r, rgb, n, true),
      extra: { ExtGState: translucent(w) },
    });
    annotate(
      w,
      item,
      "Stamp",
      { Rect: nums(w, boxArray(r)), Name: name(NAMES[item.stamp] ?? "Received"), C: nums(w, rgb), F: ctx.obj(4), AP: appearance(w, ap) },
      contents,
    );
    return;
  }
  const rgb = custom.color;
  if (custom.dataUrl) {
    const image: PDFImage = embedDataUrl(w, custom.dataUrl);
    ap = form(w, `q ${fmts(width, 0, 0, h, r.x1, r.y1)} cm /Im0 Do Q`, r, ctx.obj({ XObject: { Im0: image.ref } }));
  } else {
    const bold = requireFont(w.bold);
    const regular = requireFont(w.regular);
    const cx = r.x1 + width / 2;
    const room = width - 6 * n;
    const label = item.label;
    const size = fitted(bold, label, (custom.sub ? 0.36 : 0.48) * h, room);
    const lines = [frames(r, rgb, n, false), centredLine(bold, "F1", label, size, rgb, cx, custom.sub ? r.y1 + 0.5 * h : r.y1 + h / 2 - 0.36 * size)];
    if (custom.sub) lines.push(centredLine(regular, "F2", custom.sub, fitted(regular, custom.sub, 0.17 * h, room), rgb, cx, r.y1 + 0.2 * h));
    ap = form(w, lines.join("\n"), r, fontResources(w, { F1: bold, F2: regular }, { ExtGState: translucent(w) }));
    if (custom.sub) contents = `${label} (${custom.sub})`;
  }
  annotate(
    w,
    item,
    "Stamp",
    { Rect: nums(w, boxArray(r)), Name: name("NivraCustom"), C: nums(w, rgb), F: ctx.obj(4), AP: appearance(w, ap) },
    contents,
  );
};
