// Signing PDF bytes with a digital ID: a signature field merged with its widget, the form and
// page entries that reach it, and a signature dictionary whose /Contents receives a detached
// CMS, all appended as one incremental update so earlier signatures keep their bytes.
import fontkit from "@cantoo/fontkit";
import { PDFDocument, PDFNumber, PDFRef as LibRef, PDFString as LibString, type PDFFont, type PDFImage } from "@cantoo/pdf-lib";
import { appendIncrementalUpdate, objectNumberFloor } from "../document/pdf/incrementalUpdate";
import { readCrossReference } from "../document/pdf/pdfFile";
import { PdfDict, PdfRef, asInteger, asciiBytes, isName, type PdfValue } from "../document/pdf/pdfObjects";
import { formatNumber, valueText } from "../document/pdf/pdfWriter";
import { toHex } from "./der";
import type { DigitalId } from "./digitalId";
import { ObjectReader, pdfText } from "./signatureFields";
import { buildCms } from "./signCms";

export type SignErrorCode = "ENCRYPTED" | "CERTIFIED_LOCKED" | "NOT_PDF" | "SIG_TOO_LARGE";

export class SignError extends Error {
  constructor(
    readonly code: string,
    readonly detail?: string,
  ) {
    super(detail ? `${code}: ${detail}` : code);
    this.name = "SignError";
  }
}

export interface SignLabels {
  readonly signedBy: string;
  readonly date: string;
  readonly reason: string;
  readonly location: string;
}

export const DEFAULT_LABELS: SignLabels = { signedBy: "Digitally signed by", date: "Date", reason: "Reason", location: "Location" };

export interface SignOptions {
  readonly id: DigitalId;
  /** 0-based; clamped to the pages there are. */
  readonly page: number;
  /** PDF user space of that page; absent or under one unit wide or high signs invisibly. */
  readonly rect?: readonly [number, number, number, number] | null;
  readonly reason?: string;
  readonly location?: string;
  readonly contact?: string;
  /** PNG or JPEG bytes drawn in the appearance. */
  readonly image?: Uint8Array | null;
  /** TrueType font for the appearance text. */
  readonly fontBytes: Uint8Array;
  readonly showDetails?: boolean;
  readonly date?: Date;
  readonly labels?: SignLabels;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as 2024.03.05 14:07:09 +07'00'. */
export function formatSignDate(date: Date): string {
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return (
    `${date.getFullYear()}.${two(date.getMonth() + 1)}.${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())} ${sign}${two(Math.floor(abs / 60))}'${two(abs % 60)}'`
  );
}

function pdfDate(date: Date): string {
  const d = date;
  return `(D:${d.getUTCFullYear()}${two(d.getUTCMonth() + 1)}${two(d.getUTCDate())}${two(d.getUTCHours())}${two(d.getUTCMinutes())}${two(d.getUTCSeconds())}Z)`;
}

/** A text string as <FEFF…> in upper-case UTF-16 hex; the text is trimmed first. */
function hexText(text: string): string {
  let s = "<FEFF";
  for (const unit of text.trim()) for (let i = 0; i < unit.length; i++) s += unit.charCodeAt(i).toString(16).toUpperCase().padStart(4, "0");
  return s + ">";
}

export function signerName(id: DigitalId): string {
  return (id.info.subject.commonName ?? id.info.subject.text).trim();
}

/** Bytes the /Contents placeholder holds: room for the chain and the rest of the CMS. */
export function reservedSize(chain: readonly Uint8Array[]): number {
  return Math.max(8192, chain.reduce((n, c) => n + c.length, 0) + 4096);
}

const BYTE_RANGE_PLACEHOLDER = "[0 0000000000 0000000000 0000000000]";

export function byteRangeText(range: readonly number[]): string {
  const text = `[${range.join(" ")}`.padEnd(35, " ") + "]";
  if (text.length !== BYTE_RANGE_PLACEHOLDER.length) throw new Error("ByteRange");
  return text;
}

export function signatureDictionaryText(opts: { reserved: number; date: Date; name: string; reason?: string; location?: string; contact?: string }): string {
  let s = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached";
  s += ` /ByteRange ${BYTE_RANGE_PLACEHOLDER}`;
  s += ` /Contents <${"0".repeat(opts.reserved * 2)}>`;
  s += ` /M ${pdfDate(opts.date)}`;
  s += ` /Name ${opts.name.trim() ? hexText(opts.name) : "()"}`;
  if (opts.reason?.trim()) s += ` /Reason ${hexText(opts.reason)}`;
  if (opts.location?.trim()) s += ` /Location ${hexText(opts.location)}`;
  if (opts.contact?.trim()) s += ` /ContactInfo ${hexText(opts.contact)}`;
  s += " /Prop_Build << /App << /Name /Nivra#20PDF#20Reader >> /Filter << /Name /Adobe.PPKLite >> >>";
  return s + " >>";
}

interface PageFound {
  ref: PdfRef;
  dict: PdfDict;
  rotation: number;
}

const MAX_TREE_DEPTH = 64;

/** The page at `index` (clamped), found by descending with /Count, and the page count. */
function findPage(reader: ObjectReader, catalog: PdfDict, index: number): { page: PageFound; count: number } {
  const rootRef = catalog.get("Pages");
  const root = reader.dict(rootRef);
  const count = asInteger(root?.get("Count")) ?? 0;
  if (!root || count < 1) throw new SignError("NOT_PDF", "Pages");
  let want = Math.max(0, Math.min(count - 1, Math.floor(index)));
  let node = root;
  let rotate = asInteger(root.get("Rotate"));
  for (let depth = 0; depth < MAX_TREE_DEPTH; depth++) {
    const kids = reader.resolve(node.get("Kids"));
    if (!Array.isArray(kids)) break;
    let next: { ref: PdfRef; dict: PdfDict } | undefined;
    for (const kid of kids) {
      const dict = reader.dict(kid);
      if (!(kid instanceof PdfRef) || !dict) continue;
      const isLeaf = isName(dict.get("Type"), "Page") || !dict.has("Kids");
      const size = isLeaf ? 1 : (asInteger(dict.get("Count")) ?? 0);
      if (want < size) {
        next = { ref: kid, dict };
        break;
      }
      want -= size;
    }
    if (!next) break;
    rotate = asInteger(next.dict.get("Rotate")) ?? rotate;
    if (isName(next.dict.get("Type"), "Page") || !next.dict.has("Kids")) {
      return { page: { ref: next.ref, dict: next.dict, rotation: (((rotate ?? 0) % 360) + 360) % 360 }, count };
    }
    node = next.dict;
  }
  throw new SignError("NOT_PDF", "Pages");
}

/** A certification signature with permission 1 forbids every change, signing included. */
function certifiedLocked(reader: ObjectReader, catalog: PdfDict): boolean {
  const perms = reader.dict(catalog.get("Perms"));
  const sig = reader.dict(perms?.get("DocMDP"));
  const references = reader.resolve(sig?.get("Reference"));
  if (!Array.isArray(references)) return false;
  return references.some((r) => {
    const params = reader.dict(reader.dict(r)?.get("TransformParams"));
    return asInteger(params?.get("P")) === 1;
  });
}

function fieldNames(reader: ObjectReader, fields: PdfValue[]): Set<string> {
  const names = new Set<string>();
  for (const f of fields) {
    const t = pdfText(reader.dict(f)?.get("T"));
    if (t !== undefined) names.add(t);
  }
  return names;
}

interface Appearance {
  /** Width and height of the frame the content is drawn in (rotation already swapped). */
  w: number;
  h: number;
  lines: string[];
  name: string;
  font: PDFFont;
  image?: PDFImage;
}

const n = (v: number) => formatNumber(Math.round(v * 1000) / 1000);

function textOps(font: PDFFont, text: string, x: number, y: number, size: number, rgb: string): string {
  return `BT ${rgb} rg /F1 ${n(size)} Tf ${n(x)} ${n(y)} Td ${font.encodeText(text).toString()} Tj ET\n`;
}

function fitImage(image: PDFImage, x: number, y: number, w: number, h: number): string {
  const scale = Math.min(w / image.width, h / image.height);
  const iw = image.width * scale;
  const ih = image.height * scale;
  return `q ${n(iw)} 0 0 ${n(ih)} ${n(x + (w - iw) / 2)} ${n(y + (h - ih) / 2)} cm /Im1 Do Q\n`;
}

/** The content of a visible signature's appearance, in its own (unrotated) frame. */
export function appearanceContent(a: Appearance): string {
  const { w, h, font } = a;
  const m = Math.max(1, 0.06 * Math.min(w, h));
  let ops = "";
  let columnX = m;
  let columnW = w - 2 * m;
  if (w >= 1.6 * h) {
    const cellW = w / 2 - 1.5 * m;
    const cellH = h - 2 * m;
    if (a.image) ops += fitImage(a.image, m, m, cellW, cellH);
    else {
      const width = font.widthOfTextAtSize(a.name, 1) || 1;
      const size = Math.max(3, Math.min(cellW / width, 0.45 * cellH));
      const textW = font.widthOfTextAtSize(a.name, size);
      ops += textOps(font, a.name, m + (cellW - textW) / 2, m + (cellH - 0.72 * size) / 2, size, "0.1 0.17 0.43");
    }
    columnX = w / 2 + 0.5 * m;
    columnW = w / 2 - 1.5 * m;
  } else if (a.image) {
    ops += fitImage(a.image, (w - columnW) / 2, m, columnW, h - 2 * m);
  }
  let size = Math.min(14, (h - 2 * m) / (1.22 * a.lines.length));
  for (const line of a.lines) {
    const width = font.widthOfTextAtSize(line, 1);
    if (width > 0) size = Math.min(size, columnW / width);
  }
  size = Math.max(2.5, size);
  const leading = 1.22 * size;
  let y = m + (h - 2 * m + leading * a.lines.length) / 2 - 0.95 * size;
  for (const line of a.lines) {
    ops += textOps(font, line, columnX, y, size, "0.12 0.12 0.12");
    y -= leading;
  }
  return ops;
}

function normaliseRect(rect: SignOptions["rect"]): [number, number, number, number] | null {
  if (!rect) return null;
  const [x1, y1, x2, y2] = rect;
  const r: [number, number, number, number] = [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
  if (!r.every(Number.isFinite) || r[2] - r[0] < 1 || r[3] - r[1] < 1) return null;
  return r;
}

/** Signs `bytes` and returns them followed by the update that holds the signature. */
export async function signPdf(bytes: Uint8Array, options: SignOptions): Promise<Uint8Array> {
  const xref = readCrossReference(bytes);
  if (xref.trailer.has("Encrypt")) throw new SignError("ENCRYPTED");
  const reader = new ObjectReader(bytes, xref);
  const xrefGen = (num: number) => {
    const e = xref.entries.get(num);
    return e?.type === 1 ? e.gen : 0;
  };
  const rootRef = xref.trailer.get("Root");
  const catalog = reader.dict(rootRef);
  if (!(rootRef instanceof PdfRef) || !catalog) throw new SignError("NOT_PDF", "Root");
  if (certifiedLocked(reader, catalog)) throw new SignError("CERTIFIED_LOCKED");

  const floor = objectNumberFloor(bytes, xref);
  const sigNum = floor + 1;
  const date = options.date ?? new Date();
  const labels = options.labels ?? DEFAULT_LABELS;
  const { page } = findPage(reader, catalog, options.page);

  // New objects come from a scratch document numbered above the file's own.
  const scratch = await PDFDocument.create({ updateMetadata: false });
  const ctx = scratch.context;
  ctx.largestObjectNumber = sigNum;
  const widgetRef = ctx.nextRef();
  const widget = new PdfRef(widgetRef.objectNumber, 0);

  const changed = new Map<number, PdfValue>();
  let catalogOut = catalog;

  // The form: AcroForm (indirect, direct or new), its /Fields and /SigFlags 3.
  const acroValue = catalog.get("AcroForm");
  let acro = reader.dict(acroValue) ?? new PdfDict();
  let acroNum: number | undefined = acroValue instanceof PdfRef && reader.dict(acroValue) ? acroValue.num : undefined;
  if (acroNum === undefined && !(acroValue instanceof PdfDict)) {
    acroNum = ctx.nextRef().objectNumber;
    catalogOut = catalogOut.with("AcroForm", new PdfRef(acroNum, 0));
    acro = new PdfDict(new Map([["Fields", []]]));
  }
  const fieldsValue = acro.get("Fields");
  const fieldsResolved = reader.resolve(fieldsValue);
  const fields: PdfValue[] = Array.isArray(fieldsResolved) ? fieldsResolved : [];
  const names = fieldNames(reader, fields);
  let index = 1;
  while (names.has(`Signature${index}`)) index++;
  const fieldName = `Signature${index}`;
  if (fieldsValue instanceof PdfRef && Array.isArray(fieldsResolved)) changed.set(fieldsValue.num, [...fields, widget]);
  else acro = acro.with("Fields", [...fields, widget]);
  acro = acro.with("SigFlags", 3);
  if (acroNum !== undefined) changed.set(acroNum, acro);
  else catalogOut = catalogOut.with("AcroForm", acro);
  if (catalogOut !== catalog) changed.set(rootRef.num, catalogOut);

  // The page's /Annots.
  const annotsValue = page.dict.get("Annots");
  const annotsResolved = reader.resolve(annotsValue);
  const annots: PdfValue[] = Array.isArray(annotsResolved) ? annotsResolved : [];
  if (annotsValue instanceof PdfRef && Array.isArray(annotsResolved)) changed.set(annotsValue.num, [...annots, widget]);
  else changed.set(page.ref.num, page.dict.with("Annots", [...annots, widget]));

  // The appearance.
  const rect = normaliseRect(options.rect);
  let apRef: LibRef;
  if (!rect) {
    apRef = ctx.register(ctx.stream("", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 0, 0] }));
  } else {
    scratch.registerFontkit(fontkit);
    const font = await scratch.embedFont(options.fontBytes, { subset: true, features: { ccmp: false } });
    const image = options.image?.length ? await (options.image[0] === 0x89 && options.image[1] === 0x50 ? scratch.embedPng(options.image) : scratch.embedJpg(options.image)) : undefined;
    const swap = page.rotation === 90 || page.rotation === 270;
    const rw = rect[2] - rect[0];
    const rh = rect[3] - rect[1];
    const w = swap ? rh : rw;
    const h = swap ? rw : rh;
    const name = signerName(options.id);
    const lines = [labels.signedBy, name];
    if (options.showDetails !== false) {
      lines.push(`${labels.date}: ${formatSignDate(date)}`);
      if (options.reason?.trim()) lines.push(`${labels.reason}: ${options.reason.trim()}`);
      if (options.location?.trim()) lines.push(`${labels.location}: ${options.location.trim()}`);
    }
    const content = appearanceContent({ w, h, lines, name, font, image });
    const rad = (page.rotation * Math.PI) / 180;
    const c = Math.round(Math.cos(rad)) + 0;
    const s = Math.round(Math.sin(rad)) + 0;
    const resources = ctx.obj({ Font: { F1: font.ref }, ...(image ? { XObject: { Im1: image.ref } } : {}) });
    const form = ctx.flateStream(content, {
      Type: "XObject",
      Subtype: "Form",
      BBox: [0, 0, w, h],
      Matrix: [c, s, -s, c, 0, 0],
      Resources: resources,
    });
    apRef = ctx.register(form);
  }
  const rectValue = rect ?? [0, 0, 0, 0];
  ctx.assign(
    widgetRef,
    ctx.obj({
      Type: "Annot",
      Subtype: "Widget",
      FT: "Sig",
      T: LibString.of(fieldName),
      F: 132,
      Rect: rectValue.map((v) => PDFNumber.of(v)),
      P: LibRef.of(page.ref.num, page.ref.gen),
      V: LibRef.of(sigNum, 0),
      AP: ctx.obj({ N: apRef }),
    }),
  );
  await scratch.flush();

  const objects: { num: number; gen: number; body: Uint8Array }[] = [];
  for (const [ref, object] of ctx.enumerateIndirectObjects()) {
    if (ref.objectNumber <= sigNum) continue;
    const body = new Uint8Array(object.sizeInBytes());
    object.copyBytesInto(body, 0);
    objects.push({ num: ref.objectNumber, gen: 0, body });
  }
  for (const [num, value] of changed) objects.push({ num, gen: xrefGen(num), body: asciiBytes(valueText(value)) });

  const reserved = reservedSize(options.id.chain);
  const sigText = signatureDictionaryText({
    reserved,
    date,
    name: signerName(options.id),
    reason: options.reason,
    location: options.location,
    contact: options.contact,
  });
  objects.push({ num: sigNum, gen: 0, body: asciiBytes(sigText) });

  const update = appendIncrementalUpdate(bytes, objects, { root: rootRef, size: ctx.largestObjectNumber + 1, xref });
  const out = update.bytes;
  const sigBody = update.offsets.get(sigNum)! + `${sigNum} 0 obj\n`.length;
  const rangeAt = sigBody + sigText.indexOf(BYTE_RANGE_PLACEHOLDER);
  const p = sigBody + sigText.indexOf("/Contents <") + "/Contents ".length;
  const q = p + 2 * reserved + 2;
  out.set(asciiBytes(byteRangeText([0, p, q, out.length - q])), rangeAt);

  const signed = new Uint8Array(out.length - (q - p));
  signed.set(out.subarray(0, p), 0);
  signed.set(out.subarray(q), p);
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", signed as BufferSource));
  const cms = await buildCms(options.id, digest, date);
  if (cms.length > reserved) throw new SignError("SIG_TOO_LARGE");
  out.set(asciiBytes(toHex(cms)), p + 1);
  return out;
}
