// Flattening: each comment's and form field's appearance is drawn into its page's content and the
// annotation removed. Links, redaction marks and attached files stay; fields without an
// appearance get their value drawn (never a password); the form keeps only what was not flattened.
import {
  PDFArray,
  PDFBool,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRef,
  PDFStream,
  PDFString,
  type PDFDocument,
  type PDFFont,
  type PDFObject,
  type PDFPage,
} from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { embedNotoSansSubset, type FontSource } from "../../document/pdf/notoSans";
import { saveWithoutObjectStreams } from "../comments/replyWriter";
import { wrapText } from "../writer/text";

export interface FlattenResult {
  readonly bytes: Uint8Array;
  /** Annotations drawn into the page or removed. */
  readonly count: number;
  /** Annotations left in place because they could not be drawn (no usable appearance). */
  readonly skipped: number;
}

export interface FlattenOptions {
  fonts?: FontSource;
}

const KEEP = new Set(["Link", "Redact", "FileAttachment"]);
const HIDDEN_OR_NO_VIEW = 2 | 32;
const PASSWORD = 1 << 13;
const MULTILINE = 1 << 12;
const MAX_PARENTS = 20;

const n = (name: string) => PDFName.of(name);

/** Rounded to 4 decimals, shortest form. */
function f4(v: number): string {
  const r = Math.round(v * 10000) / 10000;
  return String(Object.is(r, -0) ? 0 : r);
}

function numbers(obj: PDFObject | undefined, ctx: PDFDocument["context"]): number[] | null {
  const arr = obj ? ctx.lookup(obj) : undefined;
  if (!(arr instanceof PDFArray)) return null;
  const out = arr.asArray().map((v) => ctx.lookup(v));
  return out.every((v) => v instanceof PDFNumber) ? out.map((v) => (v as PDFNumber).asNumber()) : null;
}

function text(obj: PDFObject | undefined): string | undefined {
  return obj instanceof PDFString || obj instanceof PDFHexString ? obj.decodeText() : undefined;
}

/** An entry looked up the /Parent chain, as field attributes are inherited. */
function inherited(ctx: PDFDocument["context"], dict: PDFDict, key: string): PDFObject | undefined {
  let node: PDFDict | undefined = dict;
  for (let i = 0; node && i <= MAX_PARENTS; i++) {
    const value = node.get(n(key));
    if (value !== undefined) return ctx.lookup(value) ?? value;
    const parent: PDFObject | undefined = node.get(n("Parent"));
    const next: PDFObject | undefined = parent ? ctx.lookup(parent) : undefined;
    node = next instanceof PDFDict ? next : undefined;
  }
  return undefined;
}

function fieldValue(ctx: PDFDocument["context"], widget: PDFDict): string {
  const v = inherited(ctx, widget, "V");
  if (v instanceof PDFArray) return v.asArray().map((e) => text(ctx.lookup(e) ?? e) ?? "").filter(Boolean).join(", ");
  if (v instanceof PDFName) return v.decodeText();
  return text(v) ?? "";
}

function numbersBefore(da: string, operator: string, count: number): number[] | null {
  const m = new RegExp(`((?:[-+]?(?:\\d+\\.?\\d*|\\.\\d+)\\s+){${count}})${operator}(?![A-Za-z])`).exec(da);
  return m ? m[1].trim().split(/\s+/).map(Number) : null;
}

interface PageWork {
  readonly page: PDFPage;
  readonly drawing: string[];
  xobjects?: PDFDict;
  fonts?: PDFDict;
  counter: number;
}

function uniqueName(dict: PDFDict, prefix: string, work: PageWork): string {
  let name: string;
  do name = `${prefix}${++work.counter}`;
  while (dict.has(n(name)));
  return name;
}

function resources(work: PageWork): { xobjects: PDFDict; fonts: PDFDict } {
  if (!work.xobjects || !work.fonts) {
    const entries = work.page.node.normalizedEntries();
    work.xobjects = entries.XObject;
    work.fonts = entries.Font;
  }
  return { xobjects: work.xobjects, fonts: work.fonts! };
}

class Flattener {
  count = 0;
  skipped = 0;
  private font?: PDFFont;
  /** Widgets that are gone; their fields leave the form. */
  readonly removedWidgets = new Set<PDFRef | PDFDict>();

  constructor(
    private readonly doc: PDFDocument,
    private readonly options: FlattenOptions,
    private readonly needAppearances: boolean,
    private readonly dr: PDFDict | undefined,
    private readonly formDa: string,
  ) {}

  private get ctx() {
    return this.doc.context;
  }

  async page(page: PDFPage): Promise<void> {
    const annots = page.node.lookupMaybe(n("Annots"), PDFArray);
    if (!annots) return;
    const work: PageWork = { page, drawing: [], counter: 0 };
    const kept: PDFObject[] = [];
    for (const entry of annots.asArray()) {
      const dict = this.ctx.lookup(entry);
      if (!(dict instanceof PDFDict)) {
        kept.push(entry);
        continue;
      }
      const outcome = await this.annotation(dict, work);
      if (outcome === "keep") kept.push(entry);
      else if (outcome === "skip") {
        kept.push(entry);
        this.skipped++;
      } else if (this.isWidget(dict)) this.removedWidgets.add(entry instanceof PDFRef ? entry : dict);
      if (outcome === "done") this.count++;
    }
    if (kept.length > 0) page.node.set(n("Annots"), this.ctx.obj(kept));
    else page.node.delete(n("Annots"));
    if (work.drawing.length > 0) this.wrapContents(page, work.drawing);
  }

  private isWidget(dict: PDFDict): boolean {
    return dict.lookupMaybe(n("Subtype"), PDFName)?.decodeText() === "Widget";
  }

  /** "keep": stays by rule; "skip": stays, not drawable; "popup": removed silently; "done": flattened. */
  private async annotation(dict: PDFDict, work: PageWork): Promise<"keep" | "skip" | "popup" | "done"> {
    const subtype = dict.lookupMaybe(n("Subtype"), PDFName)?.decodeText() ?? "";
    if (KEEP.has(subtype)) return "keep";
    // Pop-ups and replies are shown only beside their comment, which becomes page content.
    if (subtype === "Popup" || (subtype === "Text" && dict.has(n("IRT")))) return "popup";
    const flags = dict.lookupMaybe(n("F"), PDFNumber)?.asNumber() ?? 0;
    if (flags & HIDDEN_OR_NO_VIEW) return "done";
    const widget = subtype === "Widget";
    const rect = numbers(dict.get(n("Rect")), this.ctx);
    const ap = dict.lookupMaybe(n("AP"), PDFDict);
    const ft = widget ? inherited(this.ctx, dict, "FT") : undefined;
    const kind = ft instanceof PDFName ? ft.decodeText() : "";
    // A password's own appearance may show it, so only the box is drawn.
    const password = kind === "Tx" && (((inherited(this.ctx, dict, "Ff") as PDFNumber | undefined)?.asNumber?.() ?? 0) & PASSWORD) !== 0;
    if (widget && rect && rect.length === 4 && (!ap || this.needAppearances || password)) {
      if (kind === "Tx" || kind === "Ch") {
        await this.drawValue(dict, rect, kind, work);
        return "done";
      }
    }
    let raw = ap?.get(n("N"));
    let normal = raw ? this.ctx.lookup(raw) : undefined;
    if (normal instanceof PDFDict) {
      const states = normal;
      const v = inherited(this.ctx, dict, "V");
      const as = dict.get(n("AS"));
      const state = v instanceof PDFName && states.has(v) ? v : as instanceof PDFName ? as : undefined;
      raw = state ? states.get(state) : undefined;
      normal = raw ? this.ctx.lookup(raw) : undefined;
    }
    if (!(normal instanceof PDFStream) || !rect || rect.length !== 4) return widget ? "done" : "skip";
    const bbox = numbers(normal.dict.get(n("BBox")), this.ctx);
    if (!bbox || bbox.length !== 4) return "skip";
    normal.dict.set(n("Type"), n("XObject"));
    normal.dict.set(n("Subtype"), n("Form"));
    this.lendFonts(normal);
    const m = numbers(normal.dict.get(n("Matrix")), this.ctx) ?? [1, 0, 0, 1, 0, 0];
    const corners = [
      [bbox[0], bbox[1]],
      [bbox[2], bbox[1]],
      [bbox[0], bbox[3]],
      [bbox[2], bbox[3]],
    ].map(([x, y]) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]);
    const bx1 = Math.min(...corners.map((c) => c[0]));
    const bx2 = Math.max(...corners.map((c) => c[0]));
    const by1 = Math.min(...corners.map((c) => c[1]));
    const by2 = Math.max(...corners.map((c) => c[1]));
    const [rx1, ry1, rx2, ry2] = [Math.min(rect[0], rect[2]), Math.min(rect[1], rect[3]), Math.max(rect[0], rect[2]), Math.max(rect[1], rect[3])];
    const sx = bx2 - bx1 === 0 ? 1 : (rx2 - rx1) / (bx2 - bx1);
    const sy = by2 - by1 === 0 ? 1 : (ry2 - ry1) / (by2 - by1);
    const { xobjects } = resources(work);
    const name = uniqueName(xobjects, "NvFlat", work);
    xobjects.set(n(name), raw instanceof PDFRef ? raw : this.ctx.register(normal));
    work.drawing.push(`q ${f4(sx)} 0 0 ${f4(sy)} ${f4(rx1 - bx1 * sx)} ${f4(ry1 - by1 * sy)} cm /${name} Do Q`);
    return "done";
  }

  /** An appearance that names fonts it does not carry finds them in the form's /DR. */
  private lendFonts(stream: PDFStream): void {
    const drFonts = this.dr?.lookupMaybe(n("Font"), PDFDict);
    if (!drFonts) return;
    let res = stream.dict.lookupMaybe(n("Resources"), PDFDict);
    if (!res) {
      res = this.ctx.obj({});
      stream.dict.set(n("Resources"), res);
    }
    let fonts = res.lookupMaybe(n("Font"), PDFDict);
    if (!fonts) {
      fonts = this.ctx.obj({});
      res.set(n("Font"), fonts);
    }
    for (const [key, value] of drFonts.entries()) if (!fonts.has(key)) fonts.set(key, value);
  }

  private async drawValue(widget: PDFDict, rect: number[], kind: string, work: PageWork): Promise<void> {
    const ctx = this.ctx;
    const flags = (inherited(ctx, widget, "Ff") as PDFNumber | undefined)?.asNumber?.() ?? 0;
    const value = kind === "Tx" && flags & PASSWORD ? "" : fieldValue(ctx, widget);
    const x = Math.min(rect[0], rect[2]);
    const y = Math.min(rect[1], rect[3]);
    const w = Math.abs(rect[2] - rect[0]);
    const h = Math.abs(rect[3] - rect[1]);
    const parts: string[] = [];
    const mk = widget.lookupMaybe(n("MK"), PDFDict);
    const bg = numbers(mk?.get(n("BG")), ctx);
    const bc = numbers(mk?.get(n("BC")), ctx);
    if (bg && (bg.length === 1 || bg.length === 3)) parts.push(`q ${bg.map(f4).join(" ")} ${bg.length === 1 ? "g" : "rg"} ${f4(x)} ${f4(y)} ${f4(w)} ${f4(h)} re f Q`);
    if (bc && (bc.length === 1 || bc.length === 3))
      parts.push(`q ${bc.map(f4).join(" ")} ${bc.length === 1 ? "G" : "RG"} 1 w ${f4(x + 0.5)} ${f4(y + 0.5)} ${f4(w - 1)} ${f4(h - 1)} re S Q`);
    if (value) {
      const da = text(inherited(ctx, widget, "DA")) ?? (this.formDa || "0 g /Helv 0 Tf");
      const q = (inherited(ctx, widget, "Q") as PDFNumber | undefined)?.asNumber?.() ?? 0;
      const multiline = kind === "Tx" && (flags & MULTILINE) !== 0;
      this.font ??= await embedNotoSansSubset(this.doc, "regular", `flatten:${ctx.largestObjectNumber}`, this.options.fonts);
      const font = this.font;
      const { fonts } = resources(work);
      const fontName = uniqueName(fonts, "NvFlatFont", work);
      fonts.set(n(fontName), font.ref);
      let size = numbersBefore(da, "Tf", 1)?.[0] ?? 0;
      if (size === 0) {
        if (multiline) size = 12;
        else {
          size = Math.max(4, Math.min(0.7 * h, 24));
          const unit = Math.max(1, font.widthOfTextAtSize(value.replace(/\r\n|\r|\n/g, " "), 1));
          size = Math.max(4, Math.min(size, (w - 4) / unit));
        }
      }
      const rgb = numbersBefore(da, "rg", 3);
      const gray = numbersBefore(da, "g", 1);
      const colour = rgb ? `${rgb.map(f4).join(" ")} rg` : gray ? `${f4(gray[0])} g` : "0 g";
      const lines = multiline ? wrapText(value, font, size, w - 4) : [value.replace(/\r\n|\r|\n/g, " ")];
      const step = 1.15 * size;
      const top = y + h;
      parts.push(`q ${f4(x)} ${f4(y)} ${f4(w)} ${f4(h)} re W n BT /${fontName} ${f4(size)} Tf ${colour}`);
      lines.forEach((line, i) => {
        const lw = font.widthOfTextAtSize(line, size);
        const tx = q === 1 ? x + (w - lw) / 2 : q === 2 ? x + w - 2 - lw : x + 2;
        const ty = multiline ? top - 2 - 0.9 * size - i * step : y + (h - 0.72 * size) / 2;
        parts.push(`1 0 0 1 ${f4(tx)} ${f4(ty)} Tm ${font.encodeText(line).toString()} Tj`);
      });
      parts.push("ET Q");
    }
    if (parts.length > 0) work.drawing.push(parts.join("\n"));
  }

  private wrapContents(page: PDFPage, drawing: readonly string[]): void {
    const ctx = this.ctx;
    const existing = page.node.get(n("Contents"));
    const resolved = existing ? ctx.lookup(existing) : undefined;
    const list = resolved instanceof PDFArray ? resolved.asArray() : existing ? [existing] : [];
    const open = ctx.register(ctx.flateStream("q"));
    const close = ctx.register(ctx.flateStream(`Q\n${drawing.join("\n")}`));
    page.node.set(n("Contents"), ctx.obj([open, ...list, close]));
  }
}

/** Keeps in the field tree only what still has a widget on a page. */
function pruneFields(ctx: PDFDocument["context"], fields: PDFArray, removed: Set<PDFRef | PDFDict>, depth = 0): PDFObject[] {
  const out: PDFObject[] = [];
  for (const entry of fields.asArray()) {
    const field = ctx.lookup(entry);
    if (!(field instanceof PDFDict)) continue;
    if (removed.has(entry as PDFRef) || removed.has(field)) continue;
    const kids = field.lookupMaybe(n("Kids"), PDFArray);
    if (kids && depth < MAX_PARENTS) {
      const left = pruneFields(ctx, kids, removed, depth + 1);
      if (left.length === 0) continue;
      field.set(n("Kids"), ctx.obj(left));
    }
    out.push(entry);
  }
  return out;
}

export async function flattenBytes(plain: Uint8Array, options: FlattenOptions = {}): Promise<FlattenResult> {
  const doc = await loadForWriting(plain);
  const ctx = doc.context;
  const form = doc.catalog.lookupMaybe(n("AcroForm"), PDFDict);
  const needAppearances = form?.get(n("NeedAppearances")) === PDFBool.True;
  const flattener = new Flattener(doc, options, needAppearances, form?.lookupMaybe(n("DR"), PDFDict), text(form?.get(n("DA"))) ?? "");
  for (const page of doc.getPages()) await flattener.page(page);
  if (form && flattener.removedWidgets.size > 0) {
    const fields = form.lookupMaybe(n("Fields"), PDFArray);
    const left = fields ? pruneFields(ctx, fields, flattener.removedWidgets) : [];
    if (left.length === 0) doc.catalog.delete(n("AcroForm"));
    else form.set(n("Fields"), ctx.obj(left));
  }
  if (flattener.count === 0) return { bytes: plain, count: 0, skipped: flattener.skipped };
  return { bytes: await saveWithoutObjectStreams(doc), count: flattener.count, skipped: flattener.skipped };
}
