// Redaction that keeps the page as text: the page's content is read operator by operator and
// written again without what lies inside the areas. Glyphs inside an area leave their strings
// (the glyphs after them keep their places through kerning numbers), image pixels inside an area
// are filled, paths that reach into an area go. Whatever cannot be cut safely stops the cut with a
// reason, and the caller draws that page as a picture instead.
import {
  PDFArray,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  PDFString,
  StandardFontEmbedder,
  StandardFonts,
  decodePDFRawStream,
  type PDFContext,
  type PDFObject,
  type PDFPage,
} from "@cantoo/pdf-lib";
import { IDENTITY, multiplyMatrix, type Matrix } from "./matrix";
import { concatBytes } from "./pdfFilters";
import { PdfLexer } from "./pdfSyntax";
import { PdfDict, PdfName, PdfString, type PdfValue } from "./pdfObjects";
import type { AreaRect } from "./pagesAsPictures";

/** Why a page could not keep its text; the page then becomes a picture. */
export class CutRefused extends Error {
  constructor(readonly reason: string) {
    super(`CUT_REFUSED: ${reason}`);
  }
}

export interface RgbaImage {
  readonly width: number;
  readonly height: number;
  readonly data: ArrayLike<number>;
}

export interface CutOptions {
  /** Decodes a JPEG to RGBA; without it a JPEG that meets an area refuses the cut. */
  decodeJpeg?: (bytes: Uint8Array) => Promise<RgbaImage>;
}

const MAX_FORM_DEPTH = 12;
const MAX_OPS = 2_000_000;

export interface CutResult {
  /** Image streams left on the page (filled or untouched), for the leak scan's image check. */
  readonly images: readonly PDFStream[];
  readonly removedGlyphs: number;
  readonly filledImages: number;
  readonly removedPaths: number;
}

function apply(m: Matrix, x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

function invert(m: Matrix): Matrix | null {
  const det = m[0] * m[3] - m[1] * m[2];
  if (!Number.isFinite(det) || Math.abs(det) < 1e-12) return null;
  return [m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, (m[2] * m[5] - m[3] * m[4]) / det, (m[1] * m[4] - m[0] * m[5]) / det];
}

class Box {
  x1 = Infinity;
  y1 = Infinity;
  x2 = -Infinity;
  y2 = -Infinity;
  add(x: number, y: number): void {
    if (x < this.x1) this.x1 = x;
    if (y < this.y1) this.y1 = y;
    if (x > this.x2) this.x2 = x;
    if (y > this.y2) this.y2 = y;
  }
  get empty(): boolean {
    return !(this.x2 >= this.x1 && this.y2 >= this.y1);
  }
}

function boxOfRect(m: Matrix, x1: number, y1: number, x2: number, y2: number): Box {
  const b = new Box();
  b.add(...apply(m, x1, y1));
  b.add(...apply(m, x2, y1));
  b.add(...apply(m, x1, y2));
  b.add(...apply(m, x2, y2));
  return b;
}

/** True when the box reaches into an area by more than a hair. */
function meets(rects: readonly AreaRect[], b: { x1: number; y1: number; x2: number; y2: number }, grow = 0): boolean {
  const e = 0.01;
  return rects.some((r) => b.x1 - grow < r.x2 - e && r.x1 + e < b.x2 + grow && b.y1 - grow < r.y2 - e && r.y1 + e < b.y2 + grow);
}

// ---- fonts -------------------------------------------------------------------------------------

interface FontInfo {
  readonly twoByte: boolean;
  /** Width of a code in text space units per unit of font size. */
  width(code: number): number;
  /** Glyph box above and below the baseline, per unit of font size. */
  readonly ascent: number;
  readonly descent: number;
}

const n = (name: string) => PDFName.of(name);

function num(ctx: PDFContext, obj: PDFObject | undefined): number | undefined {
  const v = obj instanceof PDFRef ? ctx.lookup(obj) : obj;
  return v instanceof PDFNumber ? v.asNumber() : undefined;
}

function numbers(ctx: PDFContext, obj: PDFObject | undefined): number[] | undefined {
  const v = obj instanceof PDFRef ? ctx.lookup(obj) : obj;
  if (!(v instanceof PDFArray)) return undefined;
  const out: number[] = [];
  for (const item of v.asArray()) {
    const x = num(ctx, item);
    if (x === undefined) return undefined;
    out.push(x);
  }
  return out;
}

function dictAt(ctx: PDFContext, obj: PDFObject | undefined): PDFDict | undefined {
  const v = obj instanceof PDFRef ? ctx.lookup(obj) : obj;
  if (v instanceof PDFDict) return v;
  if (v instanceof PDFStream) return v.dict;
  return undefined;
}

function verticalExtent(ctx: PDFContext, descriptor: PDFDict | undefined, scale: number): { ascent: number; descent: number } {
  // Generous bounds: a glyph counted a little too tall is cut, never left.
  const a = num(ctx, descriptor?.get(n("Ascent")));
  const d = num(ctx, descriptor?.get(n("Descent")));
  const ascent = a !== undefined && a > 0 ? Math.min(Math.max(a * scale, 0.7), 1.2) : 0.95;
  const descent = d !== undefined && d < 0 ? Math.max(Math.min(d * scale, -0.2), -0.45) : -0.3;
  return { ascent, descent };
}

const STANDARD_ALIASES: Record<string, string> = {
  Arial: "Helvetica",
  "Arial,Bold": "Helvetica-Bold",
  "Arial,Italic": "Helvetica-Oblique",
  "Arial,BoldItalic": "Helvetica-BoldOblique",
  TimesNewRoman: "Times-Roman",
  "TimesNewRoman,Bold": "Times-Bold",
  "TimesNewRoman,Italic": "Times-Italic",
  "TimesNewRoman,BoldItalic": "Times-BoldItalic",
  CourierNew: "Courier",
  "CourierNew,Bold": "Courier-Bold",
};

/** Widths of an unembedded standard font, by its encoding and differences; null for other fonts. */
function standardWidths(ctx: PDFContext, font: PDFDict): ((code: number) => number) | null {
  const base = font.lookup(n("BaseFont"));
  if (!(base instanceof PDFName)) return null;
  const raw = base.decodeText().replace(/^[A-Z]{6}\+/, "");
  const name = STANDARD_ALIASES[raw] ?? raw;
  if (!(Object.values(StandardFonts) as string[]).includes(name)) return null;
  // The writer's own metrics of the standard fonts, with their usual encodings.
  const standard = StandardFontEmbedder.for(name as unknown as Parameters<typeof StandardFontEmbedder.for>[0]);
  const byName = new Map(standard.font.CharMetrics.map((m) => [m.N, m.WX]));
  const names = new Map<number, string>();
  for (const cp of standard.encoding.supportedCodePoints) {
    const { code, name: glyph } = standard.encoding.encodeUnicodeCodePoint(cp);
    names.set(code, glyph);
  }
  const enc = font.lookup(n("Encoding"));
  const differences = enc instanceof PDFDict ? enc.lookup(n("Differences")) : undefined;
  if (differences instanceof PDFArray) {
    let code = 0;
    for (const item of differences.asArray()) {
      const v = item instanceof PDFRef ? ctx.lookup(item) : item;
      if (v instanceof PDFNumber) code = v.asNumber();
      else if (v instanceof PDFName) names.set(code++, v.decodeText());
    }
  }
  return (code) => (byName.get(names.get(code) ?? "") ?? byName.get("space") ?? 500) / 1000;
}

function simpleWidths(ctx: PDFContext, font: PDFDict, scale: number): (code: number) => number {
  const widths = numbers(ctx, font.get(n("Widths")));
  if (!widths) {
    const standard = scale === 1 / 1000 ? standardWidths(ctx, font) : null;
    if (standard) return standard;
    throw new CutRefused("font without widths");
  }
  const first = num(ctx, font.get(n("FirstChar"))) ?? 0;
  const missing = num(ctx, dictAt(ctx, font.get(n("FontDescriptor")))?.get(n("MissingWidth"))) ?? 0;
  return (code) => (widths[code - first] ?? missing) * scale;
}

function cidWidths(ctx: PDFContext, cidFont: PDFDict): (cid: number) => number {
  const dw = num(ctx, cidFont.get(n("DW"))) ?? 1000;
  const table = new Map<number, number>();
  const w = cidFont.lookup(n("W"));
  if (w instanceof PDFArray) {
    const items = w.asArray().map((x) => (x instanceof PDFRef ? ctx.lookup(x) : x));
    for (let i = 0; i < items.length; ) {
      const first = items[i];
      const second = items[i + 1];
      if (!(first instanceof PDFNumber)) throw new CutRefused("bad CID widths");
      if (second instanceof PDFArray) {
        second.asArray().forEach((v, k) => {
          const x = num(ctx, v);
          if (x !== undefined) table.set(first.asNumber() + k, x);
        });
        i += 2;
      } else {
        const last = num(ctx, second);
        const width = num(ctx, items[i + 2]);
        if (last === undefined || width === undefined) throw new CutRefused("bad CID widths");
        if (last - first.asNumber() > 65536) throw new CutRefused("bad CID widths");
        for (let c = first.asNumber(); c <= last; c++) table.set(c, width);
        i += 3;
      }
    }
  }
  return (cid) => (table.get(cid) ?? dw) / 1000;
}

function readFont(ctx: PDFContext, font: PDFDict): FontInfo {
  const subtype = font.lookup(n("Subtype"));
  if (subtype === n("Type0")) {
    const encoding = font.lookup(n("Encoding"));
    // Identity-H is the only map whose codes we can split without reading a CMap.
    if (encoding !== n("Identity-H")) throw new CutRefused("font encoding");
    const descendants = font.lookup(n("DescendantFonts"));
    const cidFont = descendants instanceof PDFArray ? dictAt(ctx, descendants.get(0)) : undefined;
    if (!cidFont) throw new CutRefused("font without descendant");
    const width = cidWidths(ctx, cidFont);
    return { twoByte: true, width, ...verticalExtent(ctx, dictAt(ctx, cidFont.get(n("FontDescriptor"))), 1 / 1000) };
  }
  if (subtype === n("Type3")) {
    const matrix = numbers(ctx, font.get(n("FontMatrix")));
    if (!matrix || matrix.length !== 6 || Math.abs(matrix[1]) > 1e-9 || Math.abs(matrix[2]) > 1e-9 || matrix[0] <= 0 || matrix[3] <= 0) {
      throw new CutRefused("Type 3 font matrix");
    }
    const width = simpleWidths(ctx, font, matrix[0]);
    const bbox = numbers(ctx, font.get(n("FontBBox")));
    const extent =
      bbox && bbox.length === 4 && bbox[3] > bbox[1]
        ? { ascent: Math.max(bbox[1], bbox[3]) * matrix[3] + 0.05, descent: Math.min(bbox[1], bbox[3], 0) * matrix[3] - 0.05 }
        : { ascent: 1, descent: -0.3 };
    if (!Number.isFinite(extent.ascent) || extent.ascent > 4 || extent.descent < -4) throw new CutRefused("Type 3 font box");
    return { twoByte: false, width, ...extent };
  }
  const width = simpleWidths(ctx, font, 1 / 1000);
  return { twoByte: false, width, ...verticalExtent(ctx, dictAt(ctx, font.get(n("FontDescriptor"))), 1 / 1000) };
}

// ---- content tokens ----------------------------------------------------------------------------

interface Op {
  readonly op: string;
  readonly args: PdfValue[];
  readonly start: number;
  readonly end: number;
  /** Inline images: the dictionary between BI and ID. */
  readonly inline?: PdfDict;
}

const OPERAND_START = new Set([0x2b, 0x2d, 0x2e, 0x5b, 0x3c, 0x28, 0x2f]);

function isDelimiterOrWhite(c: number | undefined): boolean {
  return c === undefined || c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;
}

/** Splits content into operators with their operands; throws on anything it cannot read. */
export function readOperators(data: Uint8Array): Op[] {
  const lexer = new PdfLexer(data);
  const ops: Op[] = [];
  let args: PdfValue[] = [];
  let start = 0;
  for (;;) {
    lexer.skipSpace();
    if (lexer.pos >= data.length) break;
    if (args.length === 0) start = lexer.pos;
    const c = data[lexer.pos];
    if ((c >= 0x30 && c <= 0x39) || OPERAND_START.has(c)) {
      args.push(lexer.readValue());
      if (args.length > 64) throw new CutRefused("content");
      continue;
    }
    const word = lexer.readWord();
    if (word.length === 0) throw new CutRefused("content");
    if (word === "true" || word === "false" || word === "null") {
      args.push(word === "null" ? null : word === "true");
      continue;
    }
    if (word === "BI") {
      const entries = new Map<string, PdfValue>();
      for (;;) {
        lexer.skipSpace();
        if (lexer.pos >= data.length) throw new CutRefused("inline image");
        if (lexer.tryWord("ID")) break;
        const key = lexer.readValue();
        if (!(key instanceof PdfName)) throw new CutRefused("inline image");
        entries.set(key.name, lexer.readValue());
      }
      // One white-space byte after ID, then data up to an EI that stands alone.
      let p = lexer.pos + 1;
      for (;;) {
        if (p + 1 >= data.length) throw new CutRefused("inline image");
        if (data[p] === 0x45 && data[p + 1] === 0x49 && isDelimiterOrWhite(data[p - 1]) && isDelimiterOrWhite(data[p + 2])) break;
        p++;
      }
      lexer.pos = p + 2;
      ops.push({ op: "BI", args: [], start, end: lexer.pos, inline: new PdfDict(entries) });
      args = [];
      continue;
    }
    ops.push({ op: word, args, start, end: lexer.pos });
    if (ops.length > MAX_OPS) throw new CutRefused("content too large");
    args = [];
  }
  return ops;
}

// ---- writing values ----------------------------------------------------------------------------

function fmt(x: number): string {
  if (Number.isInteger(x)) return String(x);
  const s = x.toFixed(4).replace(/0+$/, "").replace(/\.$/, "");
  return s === "-0" ? "0" : s;
}

function hexOf(bytes: Uint8Array): string {
  let s = "<";
  for (const b of bytes) s += b.toString(16).padStart(2, "0");
  return s + ">";
}

function nameOf(name: string): string {
  let s = "/";
  for (const ch of name) {
    const c = ch.charCodeAt(0);
    s += c < 0x21 || c > 0x7e || "()<>[]{}/%#".includes(ch) ? "#" + c.toString(16).padStart(2, "0") : ch;
  }
  return s;
}

// ---- the cut -----------------------------------------------------------------------------------

interface GraphicsState {
  ctm: Matrix;
  font: FontInfo | null;
  fontSize: number;
  charSpace: number;
  wordSpace: number;
  scale: number;
  leading: number;
  rise: number;
  lineWidth: number;
  clip: Box | null;
}

/** A resource dictionary that is copied before the cut adds to it. */
class Scope {
  private own: PDFDict | null = null;
  private counter = 0;
  constructor(
    private readonly ctx: PDFContext,
    readonly original: PDFDict | undefined,
  ) {}

  /** XObject names the new content draws. */
  readonly used = new Set<string>();

  lookup(kind: string, name: string): PDFObject | undefined {
    const sub = dictAt(this.ctx, (this.own ?? this.original)?.get(n(kind)));
    const v = sub?.get(n(name));
    return v instanceof PDFRef ? this.ctx.lookup(v) : v;
  }

  /** Names a new XObject here; the dictionaries are copied the first time. */
  addXObject(ref: PDFRef): string {
    if (!this.own) this.own = this.original ? (this.original.clone(this.ctx) as PDFDict) : this.ctx.obj({});
    const sub = dictAt(this.ctx, this.own.get(n("XObject")));
    const copy = sub ? (sub.clone(this.ctx) as PDFDict) : this.ctx.obj({});
    this.own.set(n("XObject"), copy);
    let name: string;
    do name = `NvC${++this.counter}`;
    while (copy.has(n(name)));
    copy.set(n(name), ref);
    this.used.add(name);
    return name;
  }

  /**
   * The dictionary the new content needs: XObjects it no longer draws are left out, so a picture
   * whose every use was inside an area does not stay reachable from the page.
   */
  finish(): PDFDict | undefined {
    const base = this.own ?? this.original;
    const sub = dictAt(this.ctx, base?.get(n("XObject")));
    if (!base || !sub) return this.own ?? undefined;
    const unused = sub.keys().filter((k) => !this.used.has(k.decodeText()));
    if (unused.length === 0) return this.own ?? undefined;
    const out = this.own ?? (base.clone(this.ctx) as PDFDict);
    const copy = sub.clone(this.ctx) as PDFDict;
    for (const k of unused) copy.delete(k);
    out.set(n("XObject"), copy);
    return out;
  }

  get changed(): PDFDict | null {
    return this.own;
  }
}

interface CutTotals {
  glyphs: number;
  images: number;
  paths: number;
  kept: PDFStream[];
}

function streamBytes(stream: PDFStream): Uint8Array {
  if (stream instanceof PDFRawStream) {
    const filter = stream.dict.lookup(n("Filter"));
    if (filter === undefined) return stream.contents;
    return decodePDFRawStream(stream).decode();
  }
  return stream.getContents();
}

function contentBytes(ctx: PDFContext, contents: PDFObject | undefined): Uint8Array {
  const v = contents instanceof PDFRef ? ctx.lookup(contents) : contents;
  const list = v instanceof PDFArray ? v.asArray().map((x) => ctx.lookup(x)) : v ? [v] : [];
  const parts: Uint8Array[] = [];
  for (const s of list) {
    if (!(s instanceof PDFStream)) throw new CutRefused("content");
    parts.push(streamBytes(s), new Uint8Array([0x0a]));
  }
  return concatBytes(parts);
}

class ContentCutter {
  private readonly out: string[] = [];
  private changed = false;
  private gs: GraphicsState;
  private readonly stack: GraphicsState[] = [];
  private tm: Matrix = IDENTITY;
  private tlm: Matrix = IDENTITY;
  private path: string[] = [];
  private pathBox = new Box();
  private clipOp: string | null = null;
  private inText = false;

  constructor(
    private readonly ctx: PDFContext,
    private readonly data: Uint8Array,
    private readonly rects: readonly AreaRect[],
    private readonly scope: Scope,
    ctm: Matrix,
    private readonly options: CutOptions,
    private readonly totals: CutTotals,
    private readonly depth: number,
    private readonly seenForms: ReadonlySet<PDFObject>,
  ) {
    this.gs = { ctm, font: null, fontSize: 0, charSpace: 0, wordSpace: 0, scale: 1, leading: 0, rise: 0, lineWidth: 1, clip: null };
  }

  /** The new content, or null when nothing had to change. */
  async run(): Promise<string | null> {
    const decoder = new TextDecoder("latin1");
    for (const op of readOperators(this.data)) {
      const raw = decoder.decode(this.data.subarray(op.start, op.end));
      await this.step(op, raw);
    }
    return this.changed ? this.out.join("\n") : null;
  }

  /** What closes the states the content left open, so the black boxes draw in the page's own space. */
  closing(): string {
    return `${this.inText ? "ET\n" : ""}${"Q\n".repeat(this.stack.length)}`;
  }

  private keep(raw: string): void {
    this.out.push(raw);
  }

  private replace(text: string): void {
    this.changed = true;
    if (text) this.out.push(text);
  }

  private nums(op: Op, count: number): number[] {
    const v = op.args.slice(-count);
    if (v.length !== count || v.some((x) => typeof x !== "number")) throw new CutRefused(`operands of ${op.op}`);
    return v as number[];
  }

  private async step(op: Op, raw: string): Promise<void> {
    const gs = this.gs;
    switch (op.op) {
      case "q":
        this.stack.push({ ...gs });
        return this.keep(raw);
      case "Q":
        if (this.stack.length === 0) return this.replace("");
        this.gs = this.stack.pop()!;
        return this.keep(raw);
      case "cm": {
        const [a, b, c, d, e, f] = this.nums(op, 6);
        gs.ctm = multiplyMatrix([a, b, c, d, e, f], gs.ctm);
        return this.keep(raw);
      }
      case "w":
        gs.lineWidth = Math.abs(this.nums(op, 1)[0]);
        return this.keep(raw);
      case "gs": {
        const ext = dictAt(this.ctx, this.scope.lookup("ExtGState", nameArg(op)));
        if (ext?.get(n("Font"))) throw new CutRefused("font set by graphics state");
        const lw = num(this.ctx, ext?.get(n("LW")));
        if (lw !== undefined) gs.lineWidth = Math.abs(lw);
        return this.keep(raw);
      }
      // Paths: kept back until the operator that paints them.
      case "m":
      case "l": {
        const [x, y] = this.nums(op, 2);
        this.pathBox.add(...apply(gs.ctm, x, y));
        this.path.push(raw);
        return;
      }
      case "c": {
        const v = this.nums(op, 6);
        for (let i = 0; i < 6; i += 2) this.pathBox.add(...apply(gs.ctm, v[i], v[i + 1]));
        this.path.push(raw);
        return;
      }
      case "v":
      case "y": {
        const v = this.nums(op, 4);
        for (let i = 0; i < 4; i += 2) this.pathBox.add(...apply(gs.ctm, v[i], v[i + 1]));
        this.path.push(raw);
        return;
      }
      case "re": {
        const [x, y, w, h] = this.nums(op, 4);
        const b = boxOfRect(gs.ctm, x, y, x + w, y + h);
        this.pathBox.add(b.x1, b.y1);
        this.pathBox.add(b.x2, b.y2);
        this.path.push(raw);
        return;
      }
      case "h":
        this.path.push(raw);
        return;
      case "W":
      case "W*":
        this.clipOp = op.op;
        return;
      case "n":
      case "S":
      case "s":
      case "f":
      case "F":
      case "f*":
      case "B":
      case "B*":
      case "b":
      case "b*":
        return this.paint(op.op, raw);
      case "sh": {
        const area = gs.clip ?? null;
        if (!area || meets(this.rects, area)) throw new CutRefused("shading");
        return this.keep(raw);
      }
      case "BT":
        this.inText = true;
        this.tm = IDENTITY;
        this.tlm = IDENTITY;
        return this.keep(raw);
      case "ET":
        this.inText = false;
        return this.keep(raw);
      case "Tf": {
        const size = this.nums(op, 1)[0];
        const name = op.args[0];
        if (!(name instanceof PdfName)) throw new CutRefused("operands of Tf");
        const font = dictAt(this.ctx, this.scope.lookup("Font", name.name));
        if (!font) throw new CutRefused("missing font");
        gs.font = readFont(this.ctx, font);
        gs.fontSize = size;
        return this.keep(raw);
      }
      case "Tc":
        gs.charSpace = this.nums(op, 1)[0];
        return this.keep(raw);
      case "Tw":
        gs.wordSpace = this.nums(op, 1)[0];
        return this.keep(raw);
      case "Tz":
        gs.scale = this.nums(op, 1)[0] / 100;
        return this.keep(raw);
      case "TL":
        gs.leading = this.nums(op, 1)[0];
        return this.keep(raw);
      case "Ts":
        gs.rise = this.nums(op, 1)[0];
        return this.keep(raw);
      case "Td": {
        const [x, y] = this.nums(op, 2);
        this.tlm = multiplyMatrix([1, 0, 0, 1, x, y], this.tlm);
        this.tm = this.tlm;
        return this.keep(raw);
      }
      case "TD": {
        const [x, y] = this.nums(op, 2);
        gs.leading = -y;
        this.tlm = multiplyMatrix([1, 0, 0, 1, x, y], this.tlm);
        this.tm = this.tlm;
        return this.keep(raw);
      }
      case "Tm": {
        const [a, b, c, d, e, f] = this.nums(op, 6);
        this.tlm = [a, b, c, d, e, f];
        this.tm = this.tlm;
        return this.keep(raw);
      }
      case "T*":
        this.nextLine();
        return this.keep(raw);
      case "Tj":
        return this.showText([stringArg(op, 0)], raw, "");
      case "TJ": {
        const arr = op.args[0];
        if (!Array.isArray(arr)) throw new CutRefused("operands of TJ");
        return this.showText(arr, raw, "");
      }
      case "'":
        this.nextLine();
        return this.showText([stringArg(op, 0)], raw, "T*");
      case '"': {
        const [aw, ac] = op.args;
        if (typeof aw !== "number" || typeof ac !== "number") throw new CutRefused('operands of "');
        gs.wordSpace = aw;
        gs.charSpace = ac;
        this.nextLine();
        return this.showText([stringArg(op, 2)], raw, `${fmt(aw)} Tw ${fmt(ac)} Tc T*`);
      }
      case "Do":
        return this.xobject(op, raw);
      case "BI": {
        const box = boxOfRect(gs.ctm, 0, 0, 1, 1);
        if (meets(this.rects, box)) throw new CutRefused("inline image");
        return this.keep(raw);
      }
      case "BDC": {
        // Property lists may carry replacement text; only the tag stays. Named lists (optional
        // content) hold no text and keep the content's visibility.
        if (op.args[1] instanceof PdfDict && op.args[0] instanceof PdfName) return this.replace(`${nameOf(op.args[0].name)} BMC`);
        return this.keep(raw);
      }
      case "DP":
        if (op.args[1] instanceof PdfDict && op.args[0] instanceof PdfName) return this.replace(`${nameOf(op.args[0].name)} MP`);
        return this.keep(raw);
      default:
        if (this.path.length > 0 && !["cs", "CS", "sc", "SC", "scn", "SCN", "g", "G", "rg", "RG", "k", "K", "j", "J", "d", "M", "ri", "i"].includes(op.op)) {
          throw new CutRefused("content");
        }
        return this.keep(raw);
    }
  }

  private nextLine(): void {
    this.tlm = multiplyMatrix([1, 0, 0, 1, 0, -this.gs.leading], this.tlm);
    this.tm = this.tlm;
  }

  private paint(op: string, raw: string): void {
    const gs = this.gs;
    const box = this.pathBox;
    const strokes = op === "S" || op === "s" || op.startsWith("B") || op.startsWith("b");
    const scale = Math.sqrt(Math.abs(gs.ctm[0] * gs.ctm[3] - gs.ctm[1] * gs.ctm[2])) || 1;
    const grow = strokes ? gs.lineWidth * scale + 1 : 0;
    const inside = !box.empty && op !== "n" && meets(this.rects, box, grow);
    if (this.clipOp && !box.empty) {
      const clip = new Box();
      const prior = gs.clip;
      clip.add(Math.max(box.x1, prior?.x1 ?? -Infinity), Math.max(box.y1, prior?.y1 ?? -Infinity));
      clip.add(Math.min(box.x2, prior?.x2 ?? Infinity), Math.min(box.y2, prior?.y2 ?? Infinity));
      gs.clip = clip;
    }
    if (inside) {
      this.totals.paths++;
      // The clip of a dropped path still applies to what follows.
      this.replace(this.clipOp ? `${this.path.join("\n")}\n${this.clipOp} n` : "");
    } else {
      for (const p of this.path) this.keep(p);
      if (this.clipOp) this.keep(this.clipOp);
      this.keep(raw);
    }
    this.path = [];
    this.pathBox = new Box();
    this.clipOp = null;
  }

  private showText(items: readonly PdfValue[], raw: string, prefix: string): void {
    const gs = this.gs;
    const font = gs.font;
    if (!font) throw new CutRefused("text without font");
    const fs = gs.fontSize;
    const th = gs.scale;
    const parts: (number | Uint8Array)[] = [];
    let pending = 0;
    let run: number[] = [];
    let removed = 0;
    const flushRun = () => {
      if (run.length > 0) {
        if (pending !== 0) parts.push(pending);
        pending = 0;
        parts.push(Uint8Array.from(run));
        run = [];
      }
    };
    for (const item of items) {
      if (typeof item === "number") {
        flushRun();
        pending += item;
        this.tm = multiplyMatrix([1, 0, 0, 1, (-item / 1000) * fs * th, 0], this.tm);
        continue;
      }
      if (!(item instanceof PdfString)) throw new CutRefused("operands of TJ");
      const bytes = item.bytes;
      const step = font.twoByte ? 2 : 1;
      if (font.twoByte && bytes.length % 2 !== 0) throw new CutRefused("odd CID string");
      for (let i = 0; i < bytes.length; i += step) {
        const code = font.twoByte ? (bytes[i] << 8) | bytes[i + 1] : bytes[i];
        const w0 = font.width(code);
        const space = !font.twoByte && code === 32 ? gs.wordSpace : 0;
        const tx = (w0 * fs + gs.charSpace + space) * th;
        const trm = multiplyMatrix([fs * th, 0, 0, fs, 0, gs.rise], multiplyMatrix(this.tm, gs.ctm));
        const glyph = boxOfRect(trm, 0, font.descent, Math.max(w0, 0.05), font.ascent);
        if (fs !== 0 && meets(this.rects, glyph)) {
          // The glyph goes; a kerning number moves the next glyph to where it would have been.
          flushRun();
          if (Math.abs(th) < 1e-9) throw new CutRefused("text scale");
          pending -= (tx / th / fs) * 1000;
          removed++;
        } else {
          run.push(...bytes.subarray(i, i + step));
        }
        this.tm = multiplyMatrix([1, 0, 0, 1, tx, 0], this.tm);
      }
    }
    if (removed === 0) return this.keep(raw);
    if (fs === 0) throw new CutRefused("text size");
    flushRun();
    this.totals.glyphs += removed;
    const body = parts.map((p) => (typeof p === "number" ? fmt(Math.round(p * 1000) / 1000) : hexOf(p))).join(" ");
    // The last removed glyphs' advance still matters for the text that follows on the line.
    const tail = pending !== 0 ? ` ${fmt(Math.round(pending * 1000) / 1000)}` : "";
    this.replace(`${prefix ? prefix + " " : ""}[${body}${tail}] TJ`);
  }

  private async xobject(op: Op, raw: string): Promise<void> {
    const name = nameArg(op);
    const keep = () => {
      this.scope.used.add(name);
      this.keep(raw);
    };
    const sub = dictAt(this.ctx, (this.scope.changed ?? this.scope.original)?.get(n("XObject")));
    const ref = sub?.get(n(name));
    const target = ref instanceof PDFRef ? this.ctx.lookup(ref) : ref;
    if (!(target instanceof PDFStream)) return keep();
    const subtype = target.dict.lookup(n("Subtype"));
    const gs = this.gs;
    if (subtype === n("Image")) {
      const box = boxOfRect(gs.ctm, 0, 0, 1, 1);
      if (!meets(this.rects, box)) {
        this.totals.kept.push(target);
        return keep();
      }
      const filled = await fillImage(this.ctx, target, gs.ctm, this.rects, this.options);
      const newRef = this.ctx.register(filled);
      this.totals.images++;
      this.totals.kept.push(filled);
      return this.replace(`${nameOf(this.scope.addXObject(newRef))} Do`);
    }
    if (subtype !== n("Form")) return keep();
    if (this.depth >= MAX_FORM_DEPTH || this.seenForms.has(target)) throw new CutRefused("nested forms");
    const matrix = numbers(this.ctx, target.dict.get(n("Matrix")));
    const ctm = multiplyMatrix(matrix && matrix.length === 6 ? (matrix as unknown as Matrix) : IDENTITY, gs.ctm);
    const bbox = numbers(this.ctx, target.dict.get(n("BBox")));
    if (bbox && bbox.length === 4 && !meets(this.rects, boxOfRect(ctm, bbox[0], bbox[1], bbox[2], bbox[3]))) {
      collectImages(this.ctx, target, this.totals.kept, new Set());
      return keep();
    }
    const ownResources = dictAt(this.ctx, target.dict.get(n("Resources")));
    const scope = ownResources ? new Scope(this.ctx, ownResources) : this.scope;
    const inner = new ContentCutter(this.ctx, streamBytes(target), this.rects, scope, ctm, this.options, this.totals, this.depth + 1, new Set([...this.seenForms, target]));
    const text = await inner.run();
    if (text === null) {
      collectImages(this.ctx, target, this.totals.kept, new Set());
      return keep();
    }
    // A changed form is a new object: the old one may be drawn on pages that keep it.
    const dict = target.dict.clone(this.ctx) as PDFDict;
    for (const key of ["Filter", "DecodeParms", "Length", "PieceInfo", "Metadata", "StructParents"]) dict.delete(n(key));
    if (ownResources) dict.set(n("Resources"), scope.finish() ?? ownResources);
    const stream = this.ctx.flateStream(text, {});
    for (const [k, v] of dict.entries()) stream.dict.set(k, v);
    const newRef = this.ctx.register(stream);
    return this.replace(`${nameOf(this.scope.addXObject(newRef))} Do`);
  }
}

function nameArg(op: Op): string {
  const v = op.args[0];
  if (!(v instanceof PdfName)) throw new CutRefused(`operands of ${op.op}`);
  return v.name;
}

function stringArg(op: Op, i: number): PdfString {
  const v = op.args[i];
  if (!(v instanceof PdfString)) throw new CutRefused(`operands of ${op.op}`);
  return v;
}

/** Image streams a form draws, for the image check. */
function collectImages(ctx: PDFContext, form: PDFStream, out: PDFStream[], seen: Set<PDFStream>): void {
  if (seen.has(form) || seen.size > 256) return;
  seen.add(form);
  const xobjects = dictAt(ctx, dictAt(ctx, form.dict.get(n("Resources")))?.get(n("XObject")));
  if (!xobjects) return;
  for (const [, v] of xobjects.entries()) {
    const s = v instanceof PDFRef ? ctx.lookup(v) : v;
    if (!(s instanceof PDFStream)) continue;
    if (s.dict.lookup(n("Subtype")) === n("Image")) out.push(s);
    else collectImages(ctx, s, out, seen);
  }
}

// ---- images ------------------------------------------------------------------------------------

interface Samples {
  readonly data: Uint8Array;
  readonly width: number;
  readonly height: number;
  readonly comps: number;
  readonly bpc: number;
  /** The sample values that paint black (or, for masks, nothing). */
  readonly fill: readonly number[];
}

function components(ctx: PDFContext, cs: PDFObject | undefined): { comps: number; fill: (bpc: number) => number[] } {
  const v = cs instanceof PDFRef ? ctx.lookup(cs) : cs;
  const max = (bpc: number) => (1 << bpc) - 1;
  const byName = (name: string) => {
    if (name === "DeviceGray" || name === "G" || name === "CalGray") return { comps: 1, fill: () => [0] };
    if (name === "DeviceRGB" || name === "RGB" || name === "CalRGB") return { comps: 3, fill: () => [0, 0, 0] };
    if (name === "DeviceCMYK" || name === "CMYK") return { comps: 4, fill: (b: number) => [0, 0, 0, max(b)] };
    return null;
  };
  if (v instanceof PDFName) {
    const r = byName(v.decodeText());
    if (r) return r;
  }
  if (v instanceof PDFArray) {
    const family = v.lookup(0);
    if (family === n("ICCBased")) {
      const count = num(ctx, dictAt(ctx, v.get(1))?.get(n("N")));
      if (count === 1) return { comps: 1, fill: () => [0] };
      if (count === 3) return { comps: 3, fill: () => [0, 0, 0] };
      if (count === 4) return { comps: 4, fill: (b) => [0, 0, 0, max(b)] };
    }
    if (family === n("CalRGB") || family === n("CalGray")) return byName(family === n("CalRGB") ? "CalRGB" : "CalGray")!;
    if (family === n("Indexed") || family === n("I")) {
      const base = components(ctx, v.get(1));
      const hival = num(ctx, v.get(2)) ?? 0;
      const lookupObj = v.lookup(3);
      const table =
        lookupObj instanceof PDFString || lookupObj instanceof PDFHexString
          ? lookupObj.asBytes()
          : lookupObj instanceof PDFStream
            ? streamBytes(lookupObj)
            : null;
      if (!table) throw new CutRefused("image colours");
      // The darkest entry of the palette stands for black.
      let best = 0;
      let bestScore = Infinity;
      for (let i = 0; i <= hival; i++) {
        const entry = table.subarray(i * base.comps, (i + 1) * base.comps);
        const score = base.comps === 4 ? 4 * 255 - entry[3] * 3 + entry[0] + entry[1] + entry[2] : entry.reduce((a, b) => a + b, 0) / base.comps;
        if (score < bestScore) {
          bestScore = score;
          best = i;
        }
      }
      return { comps: 1, fill: () => [best] };
    }
  }
  throw new CutRefused("image colours");
}

function setSample(s: Samples, x: number, y: number): void {
  const stride = Math.ceil((s.width * s.comps * s.bpc) / 8);
  for (let c = 0; c < s.comps; c++) {
    const value = s.fill[c];
    const bit = (x * s.comps + c) * s.bpc;
    const at = y * stride;
    if (s.bpc === 8) s.data[at + (bit >> 3)] = value;
    else if (s.bpc === 16) {
      s.data[at + (bit >> 3)] = value >> 8;
      s.data[at + (bit >> 3) + 1] = value & 0xff;
    } else {
      const byte = at + (bit >> 3);
      const shift = 8 - s.bpc - (bit & 7);
      const mask = ((1 << s.bpc) - 1) << shift;
      s.data[byte] = (s.data[byte] & ~mask) | ((value << shift) & mask);
    }
  }
}

/** Fills the pixels of an image placed by `ctm` that lie in the areas. */
function fillSamples(s: Samples, ctm: Matrix, rects: readonly AreaRect[]): void {
  const inv = invert(ctm);
  if (!inv) throw new CutRefused("image placement");
  for (const r of rects) {
    const u = boxOfRect(inv, r.x1, r.y1, r.x2, r.y2);
    // Every pixel that reaches into the area, however little.
    const left = Math.max(0, Math.floor(u.x1 * s.width));
    const right = Math.min(s.width - 1, Math.ceil(u.x2 * s.width) - 1);
    const top = Math.max(0, Math.floor((1 - u.y2) * s.height));
    const bottom = Math.min(s.height - 1, Math.ceil((1 - u.y1) * s.height) - 1);
    for (let y = top; y <= bottom; y++) for (let x = left; x <= right; x++) setSample(s, x, y);
  }
}

const IMAGE_CODECS = new Set(["DCTDecode", "DCT", "JPXDecode", "CCITTFaxDecode", "CCF", "JBIG2Decode"]);

function filterNames(ctx: PDFContext, dict: PDFDict): string[] {
  const f = dict.lookup(n("Filter"));
  if (f instanceof PDFName) return [f.decodeText()];
  if (f instanceof PDFArray) return f.asArray().map((x) => { const v = ctx.lookup(x); return v instanceof PDFName ? v.decodeText() : ""; });
  return [];
}

async function fillImage(ctx: PDFContext, image: PDFStream, ctm: Matrix, rects: readonly AreaRect[], options: CutOptions, opaque = false): Promise<PDFStream> {
  const dict = image.dict;
  const width = num(ctx, dict.get(n("Width"))) ?? 0;
  const height = num(ctx, dict.get(n("Height"))) ?? 0;
  if (!(width > 0 && height > 0 && width * height < 1e8)) throw new CutRefused("image size");
  const filters = filterNames(ctx, dict);
  const codec = filters.find((f) => IMAGE_CODECS.has(f));
  const entries = new Map(dict.entries());
  for (const key of ["Filter", "DecodeParms", "Length", "Metadata", "StructParent", "Name"]) entries.delete(n(key));
  let samples: Samples;
  if (codec) {
    if ((codec !== "DCTDecode" && codec !== "DCT") || filters.length !== 1 || !options.decodeJpeg || !(image instanceof PDFRawStream)) throw new CutRefused("image format");
    const rgba = await options.decodeJpeg(image.contents);
    if (rgba.width !== width || rgba.height !== height) throw new CutRefused("image format");
    const rgb = new Uint8Array(width * height * 3);
    for (let i = 0, j = 0; i < width * height; i++, j += 3) {
      rgb[j] = rgba.data[i * 4];
      rgb[j + 1] = rgba.data[i * 4 + 1];
      rgb[j + 2] = rgba.data[i * 4 + 2];
    }
    entries.set(n("ColorSpace"), n("DeviceRGB"));
    entries.set(n("BitsPerComponent"), ctx.obj(8));
    entries.delete(n("Decode"));
    samples = { data: rgb, width, height, comps: 3, bpc: 8, fill: [0, 0, 0] };
  } else {
    const isMask = dict.lookup(n("ImageMask"))?.toString() === "true";
    const bpc = isMask ? 1 : (num(ctx, dict.get(n("BitsPerComponent"))) ?? 8);
    if (![1, 2, 4, 8, 16].includes(bpc)) throw new CutRefused("image depth");
    let data: Uint8Array;
    try {
      data = Uint8Array.from(streamBytes(image));
    } catch {
      throw new CutRefused("image data");
    }
    if (isMask) {
      const decode = numbers(ctx, dict.get(n("Decode")));
      // A stencil paints where its sample is 0 (or 1 when inverted): the filled part paints nothing.
      const paintsOne = decode !== undefined && decode[0] === 1;
      samples = { data, width, height, comps: 1, bpc: 1, fill: [paintsOne ? 0 : 1] };
    } else if (opaque) {
      samples = { data, width, height, comps: 1, bpc, fill: [(1 << bpc) - 1] };
    } else {
      if (dict.get(n("Decode"))) throw new CutRefused("image decode array");
      const cs = components(ctx, dict.get(n("ColorSpace")));
      samples = { data, width, height, comps: cs.comps, bpc, fill: cs.fill(bpc) };
    }
    const stride = Math.ceil((width * samples.comps * bpc) / 8);
    if (data.length < stride * height) throw new CutRefused("image data");
  }
  fillSamples(samples, ctm, rects);
  // A soft mask could draw the area's shapes through its transparency; it is filled opaque.
  const smask = dict.lookup(n("SMask"));
  if (smask instanceof PDFStream) entries.set(n("SMask"), ctx.register(await fillImage(ctx, smask, ctm, rects, options, true)));
  else if (smask !== undefined && smask !== n("None")) throw new CutRefused("image mask");
  const mask = dict.lookup(n("Mask"));
  if (mask instanceof PDFStream) entries.set(n("Mask"), ctx.register(await fillImage(ctx, mask, ctm, rects, options, false)));
  const stream = ctx.flateStream(samples.data, {});
  for (const [k, v] of entries) stream.dict.set(k, v);
  return stream;
}

// ---- pages -------------------------------------------------------------------------------------

/**
 * Cuts the areas out of one page's content and draws black boxes over them. Throws CutRefused
 * (leaving the page as it was) when something on the page cannot be cut safely.
 */
export async function cutPageContent(ctx: PDFContext, page: PDFPage, rects: readonly AreaRect[], options: CutOptions = {}): Promise<CutResult> {
  const node = page.node;
  const totals: CutTotals = { glyphs: 0, images: 0, paths: 0, kept: [] };
  let data: Uint8Array;
  try {
    data = contentBytes(ctx, node.get(n("Contents")));
  } catch (error) {
    if (error instanceof CutRefused) throw error;
    throw new CutRefused("content");
  }
  const resources = dictAt(ctx, node.Resources());
  const scope = new Scope(ctx, resources);
  let text: string | null;
  const cutter = new ContentCutter(ctx, data, rects, scope, IDENTITY, options, totals, 0, new Set());
  try {
    text = await cutter.run();
  } catch (error) {
    if (error instanceof CutRefused) throw error;
    throw new CutRefused("content");
  }
  const boxes = rects.map((r) => `${fmt(r.x1)} ${fmt(r.y1)} ${fmt(r.x2 - r.x1)} ${fmt(r.y2 - r.y1)} re`).join("\n");
  const body = `q\n${text ?? new TextDecoder("latin1").decode(data)}\n${cutter.closing()}Q\nq 0 0 0 rg 0 0 0 RG\n${boxes}\nf\nQ\n`;
  node.set(n("Contents"), ctx.register(ctx.flateStream(body)));
  node.set(n("Resources"), scope.finish() ?? resources ?? ctx.obj({}));
  return { images: totals.kept, removedGlyphs: totals.glyphs, filledImages: totals.images, removedPaths: totals.paths };
}

/** The pdf-lib dictionary entries the image check needs to read data the way the scan does. */
export function filterDict(ctx: PDFContext, dict: PDFDict): PdfDict {
  const convert = (v: PDFObject | undefined, depth = 0): PdfValue => {
    const x = v instanceof PDFRef ? ctx.lookup(v) : v;
    if (depth > 8 || x === undefined) return null;
    if (x instanceof PDFName) return new PdfName(x.decodeText());
    if (x instanceof PDFNumber) return x.asNumber();
    if (x instanceof PDFArray) return x.asArray().map((y) => convert(y, depth + 1));
    if (x instanceof PDFDict) return new PdfDict(new Map([...x.entries()].map(([k, y]) => [k.decodeText(), convert(y, depth + 1)])));
    return null;
  };
  const entries = new Map<string, PdfValue>();
  for (const key of ["Filter", "DecodeParms"]) {
    const v = dict.get(n(key));
    if (v !== undefined) entries.set(key, convert(v));
  }
  return new PdfDict(entries);
}

/** For each marked page: null when it can keep its text, else why it becomes a picture. */
export async function planTextCuts(plain: Uint8Array, marks: ReadonlyMap<number, readonly AreaRect[]>, options: CutOptions = {}): Promise<Map<number, string | null>> {
  const { loadForWriting } = await import("./loadForWriting");
  const doc = await loadForWriting(plain);
  const pages = doc.getPages();
  const plan = new Map<number, string | null>();
  for (const [number, rects] of marks) {
    const page = pages[number - 1];
    if (!page) {
      plan.set(number, "no page");
      continue;
    }
    try {
      await cutPageContent(doc.context, page, rects, options);
      plan.set(number, null);
    } catch (error) {
      plan.set(number, error instanceof CutRefused ? error.reason : "content");
    }
  }
  return plan;
}
