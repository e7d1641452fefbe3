// Text appearance forms and wrapping, shared by text boxes, stamps and measurements.
import { PDFDict, PDFFont, PDFRef } from "@cantoo/pdf-lib";
import { form, type Writer } from "./base";
import { fmt, fmts, type Box, type Rgb } from "./format";

export function wrapText(text: string, font: PDFFont, size: number, maxWidth: number): string[] {
  const out: string[] = [];
  const width = (s: string) => font.widthOfTextAtSize(s, size);
  for (const paragraph of text.split(/\r?\n/)) {
    const parts = paragraph.match(/\s+|\S+/g) ?? [];
    let line = "";
    for (const part of parts) {
      if (/^\s/.test(part)) {
        line += part;
        continue;
      }
      const candidate = line + part;
      if (line.trim() !== "" && width(candidate.trimEnd()) > maxWidth) {
        out.push(line.trimEnd());
        line = part;
      } else {
        line = candidate;
      }
    }
    out.push(line.trimEnd());
  }
  return out;
}

export interface TextFormOptions {
  lines: readonly string[];
  font: PDFFont;
  size: number;
  rgb: Rgb;
  bbox: Box;
  x: number;
  y: number;
  lineHeight: number;
  centred?: boolean;
  prefix?: string;
  /** Further resource entries, e.g. ExtGState. */
  extra?: Record<string, unknown>;
}

export function codes(font: PDFFont, text: string): string {
  return font.encodeText(text).toString();
}

export function textBody(o: TextFormOptions): string {
  const parts: string[] = [];
  if (o.prefix) parts.push(o.prefix);
  parts.push("BT", `/F1 ${fmt(o.size)} Tf`, `${fmts(...o.rgb)} rg`);
  o.lines.forEach((line, i) => {
    const x = o.centred ? o.x - o.font.widthOfTextAtSize(line, o.size) / 2 : o.x;
    parts.push(`1 0 0 1 ${fmts(x, o.y - i * o.lineHeight)} Tm`, `${codes(o.font, line)} Tj`);
  });
  parts.push("ET");
  return parts.join("\n");
}

export function fontResources(w: Writer, fonts: Record<string, PDFFont>, extra: Record<string, unknown> = {}): PDFDict {
  const ctx = w.doc.context;
  const fontDict: Record<string, PDFRef> = {};
  for (const [key, font] of Object.entries(fonts)) fontDict[key] = font.ref;
  return ctx.obj({ Font: fontDict, ...extra } as never) as unknown as PDFDict;
}

export function textForm(w: Writer, o: TextFormOptions): PDFRef {
  return form(w, textBody(o), o.bbox, fontResources(w, { F1: o.font }, o.extra));
}
