// Page marks on plain PDF bytes: watermarks, headers and footers, page and Bates numbers, each
// tagged so it can be found and removed again, as can pagination artifacts of other software.
import { PDFArray, PDFDict, PDFName, PDFRawStream, PDFRef, PDFStream, decodePDFRawStream, type PDFDocument, type PDFFont, type PDFPage } from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { embedNotoSans, type FontSource } from "../../document/pdf/notoSans";
import { saveCollected } from "../../document/pdf/saveCollected";
import { artifactNames, cutRanges, drawnXObjects, drawsNothing, findArtifacts, readOperators, type Operator } from "./contentTokens";

export type MarkKind = "Watermark" | "HeaderFooter" | "Bates";
type StreamKind = MarkKind | "Guard";
export type Position = "tl" | "tc" | "tr" | "ml" | "mc" | "mr" | "bl" | "bc" | "br";
export type Slot = "hl" | "hc" | "hr" | "fl" | "fc" | "fr";
export const SLOTS: readonly Slot[] = ["hl", "hc", "hr", "fl", "fc", "fr"];

export interface WatermarkImage {
  readonly bytes: Uint8Array;
  readonly png: boolean;
  readonly width: number;
  readonly height: number;
}

export interface WatermarkOptions {
  readonly type: "text" | "image";
  readonly text: string;
  readonly fontSize: number;
  readonly bold: boolean;
  /** rgb 0..1 */
  readonly color: readonly [number, number, number];
  readonly image?: WatermarkImage;
  /** Width as a fraction of the page width. */
  readonly imageScale: number;
  /** 0..1 */
  readonly opacity: number;
  readonly rotation: number;
  readonly position: Position;
  readonly behind: boolean;
  readonly pages: readonly number[];
}

export interface HeaderFooterOptions {
  readonly kind: "HeaderFooter" | "Bates";
  readonly slots: Readonly<Partial<Record<Slot, string>>>;
  readonly fontSize: number;
  readonly color: readonly [number, number, number];
  readonly marginY: number;
  readonly marginX: number;
  readonly startNumber: number;
  readonly pages: readonly number[];
  readonly fileName: string;
  readonly date: string;
  readonly bates?: { readonly prefix: string; readonly suffix: string; readonly digits: number; readonly start: number };
}

const N = (name: string) => PDFName.of(name);
const MARK = N("NivraMark");

/** Rounded to 3 decimals, shortest form, never "-0". */
export function num(value: number): string {
  const r = Math.round(value * 1000) / 1000;
  return Object.is(r, -0) || r === 0 ? "0" : String(r);
}

export interface PageFrame {
  readonly vw: number;
  readonly vh: number;
  /** Upright coordinates → the page's default space. */
  readonly m: readonly [number, number, number, number, number, number];
}

/** The upright size of the page as displayed and the matrix into its own space. */
export function pageFrame(box: { x: number; y: number; width: number; height: number }, rotation: number): PageFrame {
  const { x, y, width: w, height: h } = box;
  const r = (((Math.round(rotation / 90) * 90) % 360) + 360) % 360;
  if (r === 90) return { vw: h, vh: w, m: [0, 1, -1, 0, x + w, y] };
  if (r === 180) return { vw: w, vh: h, m: [-1, 0, 0, -1, x + w, y + h] };
  if (r === 270) return { vw: h, vh: w, m: [0, -1, 1, 0, x, y + h] };
  return { vw: w, vh: h, m: [1, 0, 0, 1, x, y] };
}

function frameOf(page: PDFPage): PageFrame {
  return pageFrame(page.getCropBox(), page.getRotation().angle);
}

const matrix = (m: readonly number[]) => m.map(num).join(" ");

/** "<<page>>" and the other codes, replaced case-insensitively. */
export function fillCodes(text: string, values: { page: number; pages: number; date: string; file: string; bates: string }): string {
  return text.replace(/<<(page|pages|date|file|bates)>>/gi, (_, code: string) => String(values[code.toLowerCase() as keyof typeof values]));
}

export function batesNumber(bates: NonNullable<HeaderFooterOptions["bates"]>, index: number): string {
  const digits = Math.min(15, Math.max(1, Math.round(bates.digits)));
  return bates.prefix + String(bates.start + index).padStart(digits, "0") + bates.suffix;
}

function artifact(kind: "Watermark" | "Header" | "Footer", content: string): string {
  return `/Artifact <</Type /Pagination /Subtype /${kind}>> BDC\n${content}\nEMC`;
}

function contentRefs(page: PDFPage): PDFRef[] {
  const ctx = page.doc.context;
  const value = page.node.get(N("Contents"));
  const resolved = value instanceof PDFRef ? ctx.lookup(value) : value;
  if (resolved instanceof PDFArray) return resolved.asArray().filter((v): v is PDFRef => v instanceof PDFRef);
  if (value instanceof PDFRef) return [value];
  return [];
}

function setContents(page: PDFPage, refs: readonly PDFRef[]): void {
  if (refs.length === 0) page.node.delete(N("Contents"));
  else page.node.set(N("Contents"), page.doc.context.obj([...refs]));
}

function markedStream(doc: PDFDocument, content: string, kind: StreamKind): PDFRef {
  return doc.context.register(doc.context.flateStream(content, { NivraMark: kind }));
}

function insertContent(page: PDFPage, content: string, kind: MarkKind, behind: boolean): void {
  const doc = page.doc;
  const created = markedStream(doc, content, kind);
  const existing = contentRefs(page);
  if (behind) setContents(page, [created, ...existing]);
  else if (existing.length === 0) setContents(page, [created]);
  else setContents(page, [markedStream(doc, "q", "Guard"), ...existing, markedStream(doc, "Q", "Guard"), created]);
}

function resourcesOf(page: PDFPage): PDFDict {
  const node = page.node;
  node.normalize();
  return node.Resources()!;
}

function xobjects(page: PDFPage): PDFDict {
  const resources = resourcesOf(page);
  let dict = resources.lookupMaybe(N("XObject"), PDFDict);
  if (!dict) {
    dict = page.doc.context.obj({});
    resources.set(N("XObject"), dict);
  }
  return dict;
}

function uniqueName(dict: PDFDict, tag: string): string {
  for (let i = 0; ; i++) {
    const name = `${tag}${Math.random().toString(36).slice(2, 8)}${i || ""}`;
    if (!dict.has(N(name))) return name;
  }
}

async function load(bytes: Uint8Array): Promise<PDFDocument> {
  return loadForWriting(bytes);
}

function seed(): string {
  return `marks-${Date.now()}-${Math.random()}`;
}

function encode(font: PDFFont, text: string): string {
  return font.encodeText(text).toString();
}

export async function addWatermark(bytes: Uint8Array, options: WatermarkOptions, fonts?: FontSource): Promise<Uint8Array> {
  const doc = await load(bytes);
  const ctx = doc.context;
  const theta = (options.rotation * Math.PI) / 180;
  const cos = Math.round(Math.cos(theta) * 1000) / 1000;
  const sin = Math.round(Math.sin(theta) * 1000) / 1000;
  const gs = ctx.obj({ Type: "ExtGState", ca: options.opacity, CA: options.opacity });
  let inner: string;
  let resources: PDFDict;
  let markW: number;
  let markH: number;
  let extent: number;
  const image = options.type === "image" ? options.image : undefined;
  if (image) {
    const embedded = image.png ? await doc.embedPng(image.bytes) : await doc.embedJpg(image.bytes);
    inner = "q 1 0 0 1 -0.5 -0.5 cm /Im0 Do Q";
    resources = ctx.obj({ XObject: { Im0: embedded.ref }, ExtGState: { GS0: gs } });
    markW = markH = 0; // per page
    extent = 1;
  } else {
    const embedded = await embedNotoSans(doc, seed(), fonts);
    const font = options.bold ? embedded.bold : embedded.regular;
    const s = font.widthOfTextAtSize(options.text, options.fontSize);
    const c = 0.72 * options.fontSize;
    const [r, g, b] = options.color;
    inner = `BT /F0 ${num(options.fontSize)} Tf ${num(r)} ${num(g)} ${num(b)} rg 1 0 0 1 ${num(-s / 2)} ${num(-c / 2)} Tm ${encode(font, options.text)} Tj ET`;
    resources = ctx.obj({ Font: { F0: font.ref }, ExtGState: { GS0: gs } });
    markW = s;
    markH = c;
    extent = Math.ceil(Math.hypot(s, c)) + 4;
  }
  const f = image ? Math.ceil(Math.hypot(1, 1)) + 4 : extent;
  const form = ctx.register(
    ctx.flateStream(`/GS0 gs ${num(cos)} ${num(sin)} ${num(-sin)} ${num(cos)} 0 0 cm\n${inner}`, {
      Type: "XObject",
      Subtype: "Form",
      BBox: [-f, -f, f, f],
      Resources: resources,
      NivraMark: "Watermark",
    }),
  );
  const pages = doc.getPages();
  for (const number of options.pages) {
    const page = pages[number - 1];
    if (!page) continue;
    const frame = frameOf(page);
    let w = markW;
    let h = markH;
    if (image) {
      w = frame.vw * options.imageScale;
      h = (w * image.height) / image.width;
    }
    const bw = Math.abs(w * Math.cos(theta)) + Math.abs(h * Math.sin(theta));
    const bh = Math.abs(w * Math.sin(theta)) + Math.abs(h * Math.cos(theta));
    const [row, col] = options.position;
    const cx = col === "l" ? 36 + bw / 2 : col === "r" ? frame.vw - 36 - bw / 2 : frame.vw / 2;
    const cy = row === "t" ? frame.vh - 36 - bh / 2 : row === "b" ? 36 + bh / 2 : frame.vh / 2;
    const dict = xobjects(page);
    const name = uniqueName(dict, "NvWm");
    dict.set(N(name), form);
    const scale = image
      ? `${num(cos)} ${num(sin)} ${num(-sin)} ${num(cos)} 0 0 cm ${num(w)} 0 0 ${num(h)} 0 0 cm ${num(cos)} ${num(-sin)} ${num(sin)} ${num(cos)} 0 0 cm `
      : "";
    const draw = `q ${matrix(frame.m)} cm 1 0 0 1 ${num(cx)} ${num(cy)} cm ${scale}/${name} Do Q`;
    insertContent(page, `q\n${artifact("Watermark", draw)}\nQ`, "Watermark", options.behind);
  }
  return saveCollected(doc);
}

export async function addHeaderFooter(bytes: Uint8Array, options: HeaderFooterOptions, fonts?: FontSource): Promise<Uint8Array> {
  const doc = await load(bytes);
  const ctx = doc.context;
  const font = (await embedNotoSans(doc, seed(), fonts)).regular;
  const s = options.fontSize;
  const [r, g, b] = options.color;
  const pages = doc.getPages();
  const count = options.pages.length;
  options.pages.forEach((number, index) => {
    const page = pages[number - 1];
    if (!page) return;
    const frame = frameOf(page);
    const values = {
      page: options.startNumber + index,
      pages: options.startNumber + count - 1,
      date: options.date,
      file: options.fileName,
      bates: options.bates ? batesNumber(options.bates, index) : "",
    };
    const header: string[] = [];
    const footer: string[] = [];
    for (const slot of SLOTS) {
      const raw = options.slots[slot] ?? "";
      if (raw.trim() === "") continue;
      const text = fillCodes(raw, values);
      const l = font.widthOfTextAtSize(text, s);
      const x = slot[1] === "l" ? options.marginX : slot[1] === "c" ? (frame.vw - l) / 2 : frame.vw - options.marginX - l;
      const y = slot[0] === "h" ? frame.vh - options.marginY - 0.75 * s : options.marginY;
      const line = `BT /F0 ${num(s)} Tf ${num(r)} ${num(g)} ${num(b)} rg 1 0 0 1 ${num(x)} ${num(y)} Tm ${encode(font, text)} Tj ET`;
      (slot[0] === "h" ? header : footer).push(line);
    }
    if (header.length === 0 && footer.length === 0) return;
    const parts: string[] = [];
    if (header.length) parts.push(artifact("Header", header.join("\n")));
    if (footer.length) parts.push(artifact("Footer", footer.join("\n")));
    const form = ctx.register(
      ctx.flateStream(parts.join("\n"), {
        Type: "XObject",
        Subtype: "Form",
        BBox: [0, 0, frame.vw, frame.vh],
        Resources: { Font: { F0: font.ref } },
        NivraMark: options.kind,
      }),
    );
    const dict = xobjects(page);
    const name = uniqueName(dict, "NvHf");
    dict.set(N(name), form);
    insertContent(page, `q ${matrix(frame.m)} cm /${name} Do Q`, options.kind, false);
  });
  return saveCollected(doc);
}

// ---- finding and removing ----------------------------------------------------------------

/**
 * The kind of mark another program's artifact is. Watermarks, headers and footers go by their
 * subtype; the convention has no subtype for Bates numbers, so only an artifact that says it is
 * pagination and names itself Bates (such as /Subtype /BatesN) is taken for one.
 */
export function foreignKind(op: Operator): MarkKind | null {
  const names = artifactNames(op);
  if (!names) return null;
  if (names.subtype === "Watermark") return "Watermark";
  if (names.subtype === "Header" || names.subtype === "Footer") return "HeaderFooter";
  const pagination = names.type === "Pagination" || names.subtype === "Pagination";
  const bates = [names.type, names.subtype].some((n) => n !== null && /^bates/i.test(n));
  return pagination && bates ? "Bates" : null;
}
const FOREIGN_KINDS: readonly MarkKind[] = ["Watermark", "HeaderFooter", "Bates"];
const KINDS: readonly StreamKind[] = ["Watermark", "HeaderFooter", "Bates", "Guard"];
// Streams larger than this are not decoded to look for other software's marks.
const SCAN_LIMIT = 8 * 1024 * 1024;

function ownKind(stream: PDFStream): StreamKind | null {
  const value = stream.dict.get(MARK);
  if (!(value instanceof PDFName)) return null;
  const kind = value.decodeText() as StreamKind;
  return KINDS.includes(kind) ? kind : null;
}

function decoded(stream: PDFStream): Uint8Array | null {
  try {
    if (!(stream instanceof PDFRawStream)) return stream.getContents();
    if (stream.contents.length > SCAN_LIMIT) return null;
    const data = decodePDFRawStream(stream).decode();
    return data.length > SCAN_LIMIT ? null : data;
  } catch {
    return null;
  }
}

interface PageStream {
  readonly ref: PDFRef;
  readonly stream: PDFStream;
  readonly kind: StreamKind | null;
}

function streamsOf(page: PDFPage): PageStream[] {
  const out: PageStream[] = [];
  for (const ref of contentRefs(page)) {
    const stream = page.doc.context.lookup(ref);
    if (stream instanceof PDFStream) out.push({ ref, stream, kind: ownKind(stream) });
  }
  return out;
}

export interface MarkCounts {
  readonly Watermark: number;
  readonly HeaderFooter: number;
  readonly Bates: number;
}

function foreignKinds(data: Uint8Array): Set<MarkKind> {
  const kinds = new Set<MarkKind>();
  const ops = readOperators(data);
  for (const kind of FOREIGN_KINDS) {
    const scan = findArtifacts(ops, (op) => foreignKind(op) === kind);
    if (scan.blocks.length > 0 || scan.stuck > 0) kinds.add(kind);
  }
  return kinds;
}

/** The pages carrying each kind of mark, ours or other software's. */
export async function countMarks(bytes: Uint8Array): Promise<MarkCounts> {
  const doc = await load(bytes);
  const counts = { Watermark: 0, HeaderFooter: 0, Bates: 0 };
  for (const page of doc.getPages()) {
    const kinds = new Set<MarkKind>();
    for (const { stream, kind } of streamsOf(page)) {
      if (kind && kind !== "Guard") kinds.add(kind);
      else if (!kind) {
        const data = decoded(stream);
        if (data) for (const k of foreignKinds(data)) kinds.add(k);
      }
    }
    for (const k of kinds) counts[k]++;
  }
  return counts;
}

export interface Removal {
  readonly bytes: Uint8Array;
  /** Pages that lost a mark. */
  readonly pages: number;
  /** Other software's marks left in place because they could not be cut out whole. */
  readonly stuck: number;
}

/**
 * Removes every mark of the kind: our own streams and forms, and other software's pagination
 * artifacts of that kind where they open and close within one stream, with the pictures and forms
 * those artifacts drew when nothing left on the page draws them.
 */
export async function removeMarks(bytes: Uint8Array, kind: MarkKind): Promise<Removal> {
  const doc = await load(bytes);
  const ctx = doc.context;
  let pages = 0;
  let stuck = 0;
  const wanted = (op: Operator) => foreignKind(op) === kind;
  for (const page of doc.getPages()) {
    const streams = streamsOf(page);
    let changed = false;
    const kept: PageStream[] = [];
    // What the kept streams draw, to tell which of the cut artifacts' XObjects are still in use;
    // null once a kept stream cannot be read, when every XObject stays.
    let stillDrawn: Set<string> | null = new Set();
    const cutDrew = new Set<string>();
    const keep = (entry: PageStream, data?: Uint8Array | null) => {
      kept.push(entry);
      if (entry.kind !== null || !stillDrawn) return;
      const content = data === undefined ? decoded(entry.stream) : data;
      if (!content) stillDrawn = null;
      else for (const name of drawnXObjects(readOperators(content))) stillDrawn.add(name);
    };
    for (const entry of streams) {
      if (entry.kind === kind) {
        changed = true;
        continue;
      }
      if (entry.kind !== null) {
        kept.push(entry);
        continue;
      }
      const data = decoded(entry.stream);
      if (!data) {
        keep(entry, null);
        continue;
      }
      const ops = readOperators(data);
      const scan = findArtifacts(ops, wanted);
      stuck += scan.stuck;
      if (scan.blocks.length === 0) {
        keep(entry, data);
        continue;
      }
      changed = true;
      for (const block of scan.blocks) {
        for (const name of drawnXObjects(ops.filter((op) => op.start >= block.start && op.end <= block.end))) cutDrew.add(name);
      }
      const rest = cutRanges(data, scan.blocks);
      if (drawsNothing(rest)) continue;
      const dict = entry.stream.dict.clone(ctx);
      for (const key of ["Filter", "DecodeParms", "Length", "DL"]) dict.delete(N(key));
      const replacement = ctx.register(ctx.flateStream(rest, Object.fromEntries([...dict.entries()].map(([k, v]) => [k.decodeText(), v]))));
      keep({ ref: replacement, stream: entry.stream, kind: null }, rest);
    }
    const resources = page.node.Resources();
    const forms = resources?.lookupMaybe(N("XObject"), PDFDict);
    if (resources && forms) {
      const unused = (name: PDFName, value: unknown) => {
        const form = value instanceof PDFRef ? ctx.lookup(value) : value;
        if (form instanceof PDFStream && ownKind(form) === kind) return true;
        const text = name.decodeText();
        return stillDrawn !== null && cutDrew.has(text) && !stillDrawn.has(text);
      };
      const drop = forms.entries().filter(([name, value]) => unused(name, value));
      if (drop.length > 0) {
        // Other pages may share these dictionaries: this page gets copies of its own.
        const ownResources = resources.clone(ctx);
        const ownForms = forms.clone(ctx);
        for (const [name] of drop) ownForms.delete(name);
        ownResources.set(N("XObject"), ownForms);
        page.node.set(N("Resources"), ownResources);
        changed = true;
      }
    }
    if (!changed) continue;
    pages++;
    const real = kept.some((s) => s.kind !== null && s.kind !== "Guard");
    setContents(
      page,
      kept.filter((s) => real || s.kind !== "Guard").map((s) => s.ref),
    );
  }
  return { bytes: await saveCollected(doc), pages, stuck };
}
