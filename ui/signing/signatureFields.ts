// Finding the signatures of a file: the form tree first (objects read on demand, so a large file
// costs only the objects the walk touches), and a text scan for /ByteRange when that finds none.
import { readCrossReference, type CrossReference } from "../document/pdf/pdfFile";
import { decodeStreamData } from "../document/pdf/pdfFilters";
import { PdfDict, PdfName, PdfRef, PdfStream, PdfString, asInteger, type PdfValue } from "../document/pdf/pdfObjects";
import { PdfLexer, readIndirectObject } from "../document/pdf/pdfSyntax";

export interface FoundSignature {
  fieldName: string;
  page: number | null;
  invisible: boolean;
  subFilter: string;
  name?: string;
  reason?: string;
  location?: string;
  contactInfo?: string;
  /** /M as written. */
  modified?: string;
  byteRange: number[];
  /** /Cert of adbe.x509.rsa_sha1 signatures: the signer's certificate first. */
  certs: Uint8Array[];
  /** The DocMDP permission (1, 2 or 3) of a certification signature. */
  docMdp?: number;
}

export interface FoundSignatures {
  readonly encrypted: boolean;
  readonly signatures: FoundSignature[];
}

// A form has a few thousand fields at most; a walk past these is a hostile file.
const MAX_FIELDS = 20_000;
const MAX_PAGES = 200_000;
const MAX_DEPTH = 64;

type Value = PdfValue | PdfStream | undefined;

/** Objects read from the file when first asked for. */
export class ObjectReader {
  private readonly cache = new Map<number, Value>();
  private readonly streams = new Map<number, Map<number, PdfValue>>();
  constructor(
    private readonly buf: Uint8Array,
    private readonly xref: CrossReference,
  ) {}

  get(num: number): Value {
    if (this.cache.has(num)) return this.cache.get(num);
    this.cache.set(num, undefined); // a reference loop reads as missing
    const value = this.read(num);
    this.cache.set(num, value);
    return value;
  }

  resolve(value: Value): Value {
    return value instanceof PdfRef ? this.get(value.num) : value;
  }

  dict(value: Value): PdfDict | undefined {
    const v = this.resolve(value);
    if (v instanceof PdfDict) return v;
    if (v instanceof PdfStream) return v.dict;
    return undefined;
  }

  private read(num: number): Value {
    const entry = this.xref.entries.get(num);
    try {
      if (entry?.type === 1) {
        const raw = readIndirectObject(this.buf, entry.offset, (ref) => {
          const length = ref.num === num ? undefined : this.get(ref.num);
          return typeof length === "number" ? length : undefined;
        });
        return raw.num === num ? raw.value : undefined;
      }
      if (entry?.type === 2) return this.member(entry.stream, num);
    } catch {
      // A damaged object reads as missing.
    }
    return undefined;
  }

  private member(streamNum: number, num: number): PdfValue | undefined {
    let members = this.streams.get(streamNum);
    if (!members) {
      members = new Map();
      this.streams.set(streamNum, members);
      const stream = this.get(streamNum);
      if (!(stream instanceof PdfStream)) return undefined;
      const data = decodeStreamData(stream.dict, stream.data);
      const n = asInteger(stream.dict.get("N")) ?? 0;
      const first = asInteger(stream.dict.get("First")) ?? -1;
      if (first < 0 || first > data.length) return undefined;
      const header = new PdfLexer(data, 0, first);
      for (let i = 0; i < n && i < data.length; i++) {
        const memberNum = header.readUnsigned();
        const offset = header.readUnsigned();
        if (memberNum === undefined || offset === undefined) break;
        try {
          members.set(memberNum, new PdfLexer(data, first + offset).readValue());
        } catch {
          // Keep the others.
        }
      }
    }
    return members.get(num);
  }
}

/** Text of a string or name: UTF-16 with its mark, UTF-8 with its mark, else Latin-1. */
export function pdfText(value: Value): string | undefined {
  if (value instanceof PdfName) return value.name;
  if (!(value instanceof PdfString)) return undefined;
  return decodeTextBytes(value.bytes);
}

export function decodeTextBytes(b: Uint8Array): string {
  if (b[0] === 0xfe && b[1] === 0xff) {
    let s = "";
    for (let i = 2; i + 1 < b.length; i += 2) s += String.fromCharCode((b[i] << 8) | b[i + 1]);
    return s;
  }
  if (b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return new TextDecoder().decode(b.subarray(3));
  let s = "";
  for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));
  return s;
}

function numbersOf(value: Value): number[] {
  return Array.isArray(value) ? value.map((v) => (typeof v === "number" ? v : NaN)) : [];
}

function pageRefs(reader: ObjectReader, root: PdfDict | undefined): PdfRef[] {
  const pages: PdfRef[] = [];
  const seen = new Set<number>();
  const walk = (ref: Value, depth: number) => {
    if (!(ref instanceof PdfRef) || seen.has(ref.num) || depth > MAX_DEPTH || pages.length >= MAX_PAGES) return;
    seen.add(ref.num);
    const node = reader.dict(ref);
    if (!node) return;
    const kids = reader.resolve(node.get("Kids"));
    if (Array.isArray(kids)) for (const kid of kids) walk(kid, depth + 1);
    else pages.push(ref);
  };
  walk(root?.get("Pages"), 0);
  return pages;
}

function pageOf(reader: ObjectReader, widgetRef: Value, widget: PdfDict, pages: () => PdfRef[]): number | null {
  const p = widget.get("P");
  const list = pages();
  if (p instanceof PdfRef) {
    const i = list.findIndex((r) => r.num === p.num);
    if (i >= 0) return i + 1;
  }
  if (!(widgetRef instanceof PdfRef)) return null;
  for (let i = 0; i < list.length; i++) {
    const annots = reader.resolve(reader.dict(list[i])?.get("Annots"));
    if (Array.isArray(annots) && annots.some((a) => a instanceof PdfRef && a.num === widgetRef.num)) return i + 1;
  }
  return null;
}

function certsOf(reader: ObjectReader, value: Value): Uint8Array[] {
  const v = reader.resolve(value);
  const list = Array.isArray(v) ? v.map((x) => reader.resolve(x)) : [v];
  return list.filter((x): x is PdfString => x instanceof PdfString).map((s) => s.bytes);
}

/** P of a DocMDP transform in the signature's /Reference (2 when the transform gives none). */
function docMdpOf(reader: ObjectReader, signature: PdfDict): number | undefined {
  const references = reader.resolve(signature.get("Reference"));
  if (!Array.isArray(references)) return undefined;
  for (const entry of references) {
    const reference = reader.dict(entry);
    if (pdfText(reader.resolve(reference?.get("TransformMethod"))) !== "DocMDP") continue;
    const p = reader.resolve(reader.dict(reference?.get("TransformParams"))?.get("P"));
    return p === 1 || p === 3 ? p : 2;
  }
  return undefined;
}

function fromFormTree(buf: Uint8Array): FoundSignatures {
  const xref = readCrossReference(buf);
  const reader = new ObjectReader(buf, xref);
  const encrypted = xref.trailer.has("Encrypt");
  const root = reader.dict(xref.trailer.get("Root"));
  const acroForm = reader.dict(root?.get("AcroForm"));
  const fields = reader.resolve(acroForm?.get("Fields"));
  const signatures: FoundSignature[] = [];
  let pageList: PdfRef[] | undefined;
  const pages = () => (pageList ??= pageRefs(reader, root));
  const visited = new Set<number>();
  let count = 0;

  const visit = (ref: PdfValue, parentName: string, inheritedType: string | undefined, depth: number) => {
    if (depth > MAX_DEPTH || ++count > MAX_FIELDS) return;
    if (ref instanceof PdfRef) {
      if (visited.has(ref.num)) return;
      visited.add(ref.num);
    }
    const node = reader.dict(ref);
    if (!node) return;
    // Names of an encrypted file are encrypted strings; its signatures are numbered instead.
    const own = encrypted ? undefined : pdfText(reader.resolve(node.get("T")));
    const name = own === undefined ? parentName : parentName ? `${parentName}.${own}` : own;
    const type = pdfText(reader.resolve(node.get("FT"))) ?? inheritedType;
    const kids = reader.resolve(node.get("Kids"));
    const kidList = Array.isArray(kids) ? kids : [];
    const fieldKids = kidList.filter((k) => reader.dict(k)?.has("T"));
    if (fieldKids.length > 0) {
      for (const kid of fieldKids) visit(kid, name, type, depth + 1);
      return;
    }
    if (type !== "Sig") return;
    const v = reader.dict(node.get("V"));
    if (!v) return;
    const widgetRef = kidList.length > 0 ? kidList[0] : ref;
    const widget = (kidList.length > 0 ? reader.dict(kidList[0]) : node) ?? node;
    const rect = numbersOf(reader.resolve(widget.get("Rect")));
    const text = (key: string) => (encrypted ? undefined : pdfText(reader.resolve(v.get(key))));
    signatures.push({
      fieldName: name || (encrypted ? `Signature${signatures.length + 1}` : "Signature"),
      page: pageOf(reader, widgetRef, widget, pages),
      invisible: rect.length < 4 || rect.some(Number.isNaN) || Math.abs(rect[2] - rect[0]) < 1 || Math.abs(rect[3] - rect[1]) < 1,
      subFilter: pdfText(reader.resolve(v.get("SubFilter"))) ?? "",
      name: text("Name"),
      reason: text("Reason"),
      location: text("Location"),
      contactInfo: text("ContactInfo"),
      modified: text("M"),
      byteRange: numbersOf(reader.resolve(v.get("ByteRange"))),
      certs: certsOf(reader, v.get("Cert")),
      docMdp: docMdpOf(reader, v),
    });
  };
  if (Array.isArray(fields)) for (const f of fields) visit(f, "", undefined, 0);
  return { encrypted, signatures };
}

const BYTE_RANGE = /\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/g;

function unescapeLiteral(body: string): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c !== "\\") {
      out.push(body.charCodeAt(i) & 0xff);
      continue;
    }
    const n = body[++i];
    if (n === undefined) break;
    const simple: Record<string, number> = { n: 10, r: 13, t: 9, b: 8, f: 12 };
    if (n in simple) out.push(simple[n]);
    else if (/[0-7]/.test(n)) {
      let digits = n;
      while (digits.length < 3 && /[0-7]/.test(body[i + 1] ?? "")) digits += body[++i];
      out.push(parseInt(digits, 8) & 0xff);
    } else if (n === "\r") {
      if (body[i + 1] === "\n") i++;
    } else if (n !== "\n") out.push(n.charCodeAt(0) & 0xff);
  }
  return Uint8Array.from(out);
}

function stringAfter(text: string, key: string): string | undefined {
  const at = new RegExp(`/${key}\\s*([(<])`).exec(text);
  if (!at) return undefined;
  const start = at.index + at[0].length;
  if (at[1] === "<") {
    const end = text.indexOf(">", start);
    if (end < 0) return undefined;
    const digits = text.slice(start, end).replace(/[^0-9a-fA-F]/g, "");
    return decodeTextBytes(Uint8Array.from(digits.match(/../g) ?? [], (h) => parseInt(h, 16)));
  }
  let depth = 1;
  for (let i = start; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "(") depth++;
    else if (text[i] === ")" && --depth === 0) return decodeTextBytes(unescapeLiteral(text.slice(start, i)));
  }
  return undefined;
}

/** Every distinct /ByteRange of the file with the entries of its enclosing object. */
export function scanForSignatures(text: string): FoundSignature[] {
  const out: FoundSignature[] = [];
  const seen = new Set<string>();
  for (const m of text.matchAll(BYTE_RANGE)) {
    const byteRange = m.slice(1, 5).map(Number);
    const key = byteRange.join(" ");
    if (seen.has(key)) continue;
    seen.add(key);
    const at = m.index ?? 0;
    const objStart = Math.max(0, text.lastIndexOf(" obj", at));
    const from = Math.max(at, byteRange[2]);
    let end = text.indexOf("endobj", from);
    if (end < 0) end = Math.min(text.length, at + 4000);
    let window = text.slice(objStart, end);
    const gapStart = byteRange[1] - objStart;
    const gapEnd = byteRange[2] - objStart;
    if (gapStart >= 0 && gapEnd <= window.length && gapStart < gapEnd) window = window.slice(0, gapStart) + window.slice(gapEnd);
    const subFilter = /\/SubFilter\s*\/([^\s/<>[\]()]+)/.exec(window)?.[1] ?? "";
    out.push({
      fieldName: `Signature${out.length + 1}`,
      page: null,
      invisible: true,
      subFilter,
      name: stringAfter(window, "Name"),
      reason: stringAfter(window, "Reason"),
      location: stringAfter(window, "Location"),
      contactInfo: stringAfter(window, "ContactInfo"),
      modified: stringAfter(window, "M"),
      byteRange,
      certs: [],
    });
  }
  return out;
}

export function latin1Text(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return s;
}

/** The form's signatures, else the raw scan's. */
export function findSignatures(bytes: Uint8Array): FoundSignatures {
  let found: FoundSignatures | undefined;
  try {
    found = fromFormTree(bytes);
  } catch {
    found = undefined;
  }
  if (found && found.signatures.length > 0) return found;
  return { encrypted: found?.encrypted ?? false, signatures: scanForSignatures(latin1Text(bytes)) };
}
