// The comment summary: a new A4 PDF listing every comment by page, with kind, author, date and text.
import { PDFDocument, rgb, type PDFFont, type PDFPage } from "@cantoo/pdf-lib";
import { embedNotoSans, type FontSource } from "../../document/pdf/notoSans";
import type { EngineDocument } from "../../document/pdfEngine";
import { NOT_COMMENTS, type EngineAnnotation } from "../comments/fileComments";
import { parsePdfDate } from "../comments/pdfDates";
import { wrapText } from "../writer/text";

export interface SummaryEntry {
  readonly page: number;
  readonly subtype: string;
  readonly author: string;
  readonly date: string;
  readonly text: string;
  readonly color: readonly [number, number, number] | null;
  readonly x: number;
  readonly y: number;
}

export interface SummaryTexts {
  readonly title: string;
  readonly file: string;
  readonly created: string;
  readonly count: (n: number) => string;
  readonly page: (n: number) => string;
  readonly unknownAuthor: string;
  readonly kind: (subtype: string) => string;
}

function richTextOf(a: EngineAnnotation & { richText?: { str?: string } }): string {
  return typeof a.richText?.str === "string" ? a.richText.str : "";
}

/** Every annotation of every page except links, fields and pop-ups, in reading order. */
export async function summaryEntries(doc: EngineDocument, formatDate: (ms: number) => string): Promise<SummaryEntry[]> {
  const out: SummaryEntry[] = [];
  for (let n = 1; n <= doc.numPages; n++) {
    const page = await doc.getPage(n);
    const list = (await page.getAnnotations({ intent: "any" })) as EngineAnnotation[];
    for (const a of list) {
      if (!a.subtype || NOT_COMMENTS.has(a.subtype)) continue;
      const ms = parsePdfDate(a.modificationDate) ?? parsePdfDate(a.creationDate);
      const c = a.color && a.color.length >= 3 ? ([a.color[0] / 255, a.color[1] / 255, a.color[2] / 255] as const) : null;
      const r = a.rect ? Array.from(a.rect) : [0, 0, 0, 0];
      out.push({
        page: n,
        subtype: a.subtype,
        author: a.titleObj?.str ?? "",
        date: ms === null ? "" : formatDate(ms),
        text: a.contentsObj?.str || richTextOf(a),
        color: c,
        x: Math.min(r[0], r[2]),
        y: Math.max(r[1], r[3]),
      });
    }
  }
  return out.map((e, i) => ({ e, i })).sort((a, b) => a.e.page - b.e.page || b.e.y - a.e.y || a.e.x - b.e.x || a.i - b.i).map((x) => x.e);
}

const A4: [number, number] = [595.28, 841.89];
const LEFT = 50;
const RIGHT = 545.28;
const TOP = 791.89;
const BOTTOM = 50;
const DARK = rgb(0.13, 0.13, 0.15);
const GREY = rgb(0.42, 0.44, 0.48);
const RULE = rgb(0.85, 0.86, 0.88);

/** Cuts a line to a width, ending it with an ellipsis when something was cut. */
function fit(text: string, font: PDFFont, size: number, width: number): string {
  if (font.widthOfTextAtSize(text, size) <= width) return text;
  const chars = [...text];
  while (chars.length > 0 && font.widthOfTextAtSize(chars.join("") + "…", size) > width) chars.pop();
  return chars.join("") + "…";
}

export interface SummaryOptions {
  fonts?: FontSource;
  now?: string;
}

export async function buildSummary(entries: readonly SummaryEntry[], documentName: string, t: SummaryTexts, options: SummaryOptions = {}): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const title = `${t.title} - ${documentName}`;
  doc.setTitle(title);
  doc.setProducer("Nivra PDF Reader");
  doc.setCreator("Nivra PDF Reader");
  const { regular, bold } = await embedNotoSans(doc, `summary:${documentName}:${entries.length}`, options.fonts);
  let page: PDFPage = doc.addPage(A4);
  let y = TOP;
  const ensure = (h: number) => {
    if (y - h < BOTTOM) {
      page = doc.addPage(A4);
      y = TOP;
    }
  };
  const draw = (text: string, x: number, at: number, font: PDFFont, size: number, color = DARK) => {
    if (text) page.drawText(text, { x, y: at, font, size, color });
  };

  draw(fit(title, bold, 20, RIGHT - LEFT), LEFT, y - 20, bold, 20);
  y -= 34;
  for (const line of wrapText(`${t.file}: ${documentName}`, regular, 10, RIGHT - LEFT)) {
    draw(line, LEFT, y - 10, regular, 10, GREY);
    y -= 14;
  }
  draw(`${t.created}: ${options.now ?? new Date().toLocaleString()}  ·  ${t.count(entries.length)}`, LEFT, y - 10, regular, 10, GREY);
  y -= 26;

  let previous = 0;
  for (const e of entries) {
    if (e.page !== previous) {
      previous = e.page;
      ensure(40);
      y -= 8;
      draw(t.page(e.page), LEFT, y - 13, bold, 13);
      y -= 20;
      page.drawLine({ start: { x: LEFT, y }, end: { x: RIGHT, y }, thickness: 0.7, color: RULE });
      y -= 10;
    }
    const body = e.text.trim();
    const lines = body ? wrapText(body, regular, 10.5, 477.28) : [];
    ensure(18 + 14 * Math.min(lines.length, 3));
    const c = e.color ?? [0.6, 0.6, 0.6];
    page.drawRectangle({ x: LEFT, y: y - 10, width: 9, height: 9, color: rgb(c[0], c[1], c[2]) });
    const heading = [t.kind(e.subtype), e.author || t.unknownAuthor, e.date].filter(Boolean).join("  ·  ");
    draw(fit(heading, bold, 10, 477.28), 68, y - 9, bold, 10);
    y -= 16;
    for (const line of lines) {
      ensure(14);
      draw(line, 68, y - 10.5, regular, 10.5);
      y -= 14;
    }
    y -= 8;
  }

  const pages = doc.getPages();
  pages.forEach((p, i) => {
    const label = `${i + 1} / ${pages.length}`;
    p.drawText(label, { x: RIGHT - regular.widthOfTextAtSize(label, 9), y: 24, font: regular, size: 9, color: GREY });
  });
  return doc.save({ useObjectStreams: false });
}
