// Reading a whole PDF file: cross-reference tables and streams across
// incremental updates, object streams, and a rebuild by scanning when the
// cross-reference data is missing or wrong.

import { decodeStreamData } from "./pdfFilters";
import {
  PdfDict,
  PdfRef,
  PdfStream,
  asInteger,
  isName,
  asciiBytes,
  type IndirectObject,
  type PdfValue,
} from "./pdfObjects";
import { PdfLexer, PdfLimitError, PdfSyntaxError, indexOfBytes, isRegular, isWhite, lastIndexOfBytes, readIndirectObject } from "./pdfSyntax";

export type XrefEntry =
  | { readonly type: 0 }
  | { readonly type: 1; readonly offset: number; readonly gen: number }
  | { readonly type: 2; readonly stream: number; readonly index: number };

export interface CrossReference {
  readonly entries: ReadonlyMap<number, XrefEntry>;
  readonly trailer: PdfDict;
  /** True when the entries come from scanning the file rather than its tables. */
  readonly rebuilt: boolean;
}

export interface LoadedDocument {
  readonly version: string;
  readonly trailer: PdfDict;
  /** Every live indirect object, object streams expanded, cross-reference streams left out. */
  readonly objects: ReadonlyMap<number, IndirectObject>;
  /** Objects that came out of object streams (and so never saw `transform` themselves). */
  readonly compressed: ReadonlySet<number>;
}

export interface LoadOptions {
  /** Applied to each object as it is read from the file (not to members of object streams). */
  readonly transform?: (object: IndirectObject) => IndirectObject;
  /** Objects left out entirely, such as the encryption dictionary. */
  readonly skip?: ReadonlySet<number>;
}

const MAX_SECTIONS = 1000;
const MAX_OBJECT_NUMBER = 8_388_607;

export function pdfVersion(buf: Uint8Array): string {
  const at = indexOfBytes(buf, asciiBytes("%PDF-"), 0, Math.min(buf.length, 1024));
  if (at >= 0) {
    const m = /^\d\.\d/.exec(String.fromCharCode(...buf.subarray(at + 5, at + 8)));
    if (m) return m[0];
  }
  return "1.4";
}

function findStartXref(buf: Uint8Array): number {
  const at = lastIndexOfBytes(buf, asciiBytes("startxref"), buf.length);
  if (at < 0) throw new PdfSyntaxError("no startxref");
  const lexer = new PdfLexer(buf, at + 9);
  const offset = lexer.readUnsigned();
  if (offset === undefined || offset >= buf.length) throw new PdfSyntaxError("bad startxref");
  return offset;
}

function setIfAbsent(entries: Map<number, XrefEntry>, num: number, entry: XrefEntry): void {
  if (num >= 0 && num <= MAX_OBJECT_NUMBER && !entries.has(num)) entries.set(num, entry);
}

function readXrefTable(lexer: PdfLexer, entries: Map<number, XrefEntry>): PdfDict {
  const { buf } = lexer;
  const freed: number[] = [];
  for (let sections = 0; sections < 100_000; sections++) {
    const save = lexer.pos;
    let start = lexer.readUnsigned();
    const count = lexer.readUnsigned();
    if (start === undefined || count === undefined) {
      lexer.pos = save;
      break;
    }
    if (count > (buf.length - lexer.pos) / 6) throw new PdfSyntaxError("bad xref count");
    for (let i = 0; i < count; i++) {
      const offset = lexer.readUnsigned();
      const gen = lexer.readUnsigned();
      const kind = lexer.readWord();
      if (offset === undefined || gen === undefined || (kind !== "n" && kind !== "f")) throw new PdfSyntaxError("bad xref entry");
      // A common writer slip: the section starts at 1 but lists object 0 first.
      if (i === 0 && start === 1 && kind === "f" && gen === 65535) start = 0;
      if (kind === "n" && offset > 0) setIfAbsent(entries, start + i, { type: 1, offset, gen });
      else freed.push(start + i);
    }
  }
  if (!lexer.tryWord("trailer")) throw new PdfSyntaxError("no trailer");
  const trailer = lexer.readValue();
  if (!(trailer instanceof PdfDict)) throw new PdfSyntaxError("bad trailer");
  const stmOffset = asInteger(trailer.get("XRefStm"));
  if (stmOffset !== undefined) {
    try {
      readXrefStream(buf, stmOffset, entries);
    } catch (e) {
      // The table alone still describes the classic objects.
      if (e instanceof PdfLimitError) throw e;
    }
  }
  for (const num of freed) setIfAbsent(entries, num, { type: 0 });
  return trailer;
}

function readXrefStream(buf: Uint8Array, offset: number, entries: Map<number, XrefEntry>): PdfDict {
  const raw = readIndirectObject(buf, offset);
  if (!(raw.value instanceof PdfStream) || !isName(raw.value.dict.get("Type"), "XRef")) throw new PdfSyntaxError("not an xref stream");
  const { dict } = raw.value;
  const data = decodeStreamData(dict, raw.value.data);
  const w = dict.get("W");
  if (!Array.isArray(w) || w.length < 3) throw new PdfSyntaxError("bad /W");
  const widths = w.slice(0, 3).map((x) => asInteger(x) ?? -1);
  if (widths.some((x) => x < 0 || x > 8)) throw new PdfSyntaxError("bad /W");
  const rowLength = widths[0] + widths[1] + widths[2];
  if (rowLength === 0) throw new PdfSyntaxError("bad /W");
  const size = asInteger(dict.get("Size")) ?? 0;
  const index = dict.get("Index");
  const ranges = Array.isArray(index) ? index.map((x) => asInteger(x) ?? 0) : [0, size];
  let at = 0;
  const field = (width: number, fallback: number): number => {
    if (width === 0) return fallback;
    let v = 0;
    for (let k = 0; k < width; k++) v = v * 256 + data[at++];
    return v;
  };
  for (let r = 0; r + 1 < ranges.length; r += 2) {
    const first = ranges[r];
    const count = ranges[r + 1];
    for (let i = 0; i < count && at + rowLength <= data.length; i++) {
      const type = field(widths[0], 1);
      const f2 = field(widths[1], 0);
      const f3 = field(widths[2], 0);
      if (type === 1) setIfAbsent(entries, first + i, { type: 1, offset: f2, gen: f3 });
      else if (type === 2) setIfAbsent(entries, first + i, { type: 2, stream: f2, index: f3 });
      else if (type === 0) setIfAbsent(entries, first + i, { type: 0 });
    }
  }
  return dict;
}

function readCrossReferenceChain(buf: Uint8Array): CrossReference {
  const entries = new Map<number, XrefEntry>();
  let trailer: PdfDict | undefined;
  const visited = new Set<number>();
  let offset: number | undefined = findStartXref(buf);
  for (let n = 0; offset !== undefined && n < MAX_SECTIONS && !visited.has(offset); n++) {
    visited.add(offset);
    const lexer = new PdfLexer(buf, offset);
    let dict: PdfDict;
    try {
      dict = lexer.tryWord("xref") ? readXrefTable(lexer, entries) : readXrefStream(buf, offset, entries);
    } catch (e) {
      if (!trailer || e instanceof PdfLimitError) throw e;
      // An older section is damaged: what the newer ones say still stands.
      return { entries: mergeRebuilt(buf, entries), trailer, rebuilt: false };
    }
    trailer ??= dict;
    const prev = asInteger(dict.get("Prev"));
    offset = prev !== undefined && prev >= 0 && prev < buf.length ? prev : undefined;
  }
  if (!trailer || !trailer.has("Root")) throw new PdfSyntaxError("no usable trailer");
  return { entries, trailer, rebuilt: false };
}

function mergeRebuilt(buf: Uint8Array, entries: Map<number, XrefEntry>): Map<number, XrefEntry> {
  const merged = new Map(entries);
  for (const [num, entry] of rebuildCrossReference(buf).entries) setIfAbsent(merged, num, entry);
  return merged;
}

/** The cross-reference of a file: from its tables, or rebuilt by scanning when they fail. */
export function readCrossReference(buf: Uint8Array): CrossReference {
  try {
    const xref = readCrossReferenceChain(buf);
    const root = xref.trailer.get("Root");
    if (root instanceof PdfRef && !objectIsAt(buf, xref.entries.get(root.num), root.num)) throw new PdfSyntaxError("root misplaced");
    return xref;
  } catch (e) {
    if (e instanceof PdfLimitError) throw e;
    return rebuildCrossReference(buf);
  }
}

function objectIsAt(buf: Uint8Array, entry: XrefEntry | undefined, num: number): boolean {
  if (!entry || entry.type !== 1) return entry?.type === 2;
  const lexer = new PdfLexer(buf, entry.offset);
  return lexer.readUnsigned() === num && lexer.readUnsigned() !== undefined && lexer.tryWord("obj");
}

const OBJ = asciiBytes("obj");
const TRAILER = asciiBytes("trailer");

/** Start of "num gen" before the "obj" at `at`, or -1. */
function objectHeaderStart(buf: Uint8Array, at: number): number {
  let p = at - 1;
  const skipWhite = (): boolean => {
    const from = p;
    while (p >= 0 && isWhite(buf[p])) p--;
    return p < from;
  };
  const skipDigits = (): boolean => {
    const from = p;
    while (p >= 0 && buf[p] >= 0x30 && buf[p] <= 0x39 && from - p < 12) p--;
    return p < from;
  };
  if (!skipWhite() || !skipDigits() || !skipWhite() || !skipDigits()) return -1;
  if (p >= 0 && isRegular(buf[p])) return -1;
  return p + 1;
}

/** Scans the file for "num gen obj" and trailers, the later of two definitions winning. */
export function rebuildCrossReference(buf: Uint8Array): CrossReference {
  const entries = new Map<number, XrefEntry>();
  const trailers: { at: number; dict: PdfDict }[] = [];
  let catalog: number | undefined;
  let pos = 0;
  while (pos < buf.length) {
    const at = indexOfBytes(buf, OBJ, pos);
    if (at < 0) break;
    pos = at + 3;
    if (at + 3 < buf.length && isRegular(buf[at + 3])) continue;
    const start = objectHeaderStart(buf, at);
    if (start < 0) continue;
    try {
      const raw = readIndirectObject(buf, start);
      if (raw.num > MAX_OBJECT_NUMBER) continue;
      entries.set(raw.num, { type: 1, offset: start, gen: raw.gen });
      const dict = raw.value instanceof PdfStream ? raw.value.dict : raw.value instanceof PdfDict ? raw.value : undefined;
      if (dict && isName(dict.get("Type"), "XRef")) trailers.push({ at: start, dict });
      if (dict && isName(dict.get("Type"), "Catalog")) catalog = raw.num;
      pos = Math.max(pos, raw.end);
    } catch {
      /* not an object after all */
    }
  }
  for (let at = indexOfBytes(buf, TRAILER, 0); at >= 0; at = indexOfBytes(buf, TRAILER, at + 7)) {
    try {
      const dict = new PdfLexer(buf, at + 7).readValue();
      if (dict instanceof PdfDict) trailers.push({ at, dict });
    } catch {
      /* a damaged trailer adds nothing */
    }
  }
  trailers.sort((a, b) => a.at - b.at);
  const merged = new Map<string, PdfValue>();
  for (const { dict } of trailers) for (const [k, v] of dict.entries) merged.set(k, v);
  let trailer = new PdfDict(merged);
  const root = trailer.get("Root");
  if (!(root instanceof PdfRef && entries.has(root.num))) {
    if (catalog === undefined) throw new PdfSyntaxError("no catalog");
    trailer = trailer.with("Root", new PdfRef(catalog, (entries.get(catalog) as { gen: number }).gen));
  }
  return { entries, trailer, rebuilt: true };
}

export interface ObjectStreamMembers {
  readonly nums: number[];
  readonly values: PdfValue[];
}

export function readObjectStream(stream: PdfStream): ObjectStreamMembers {
  const data = decodeStreamData(stream.dict, stream.data);
  const n = asInteger(stream.dict.get("N")) ?? 0;
  const first = asInteger(stream.dict.get("First")) ?? -1;
  if (n < 0 || first < 0 || first > data.length) throw new PdfSyntaxError("bad object stream");
  const header = new PdfLexer(data, 0, first);
  const nums: number[] = [];
  const values: PdfValue[] = [];
  for (let i = 0; i < n && i < data.length; i++) {
    const num = header.readUnsigned();
    const offset = header.readUnsigned();
    if (num === undefined || offset === undefined) break;
    let value: PdfValue = null;
    try {
      value = new PdfLexer(data, first + offset).readValue();
    } catch {
      /* a damaged member becomes null, keeping the others */
    }
    nums.push(num);
    values.push(value);
  }
  return { nums, values };
}

/** Reads every live object of a file, running `transform` on each as it is read. */
export function loadDocument(buf: Uint8Array, xref: CrossReference, options: LoadOptions = {}): LoadedDocument {
  const skip = options.skip ?? new Set<number>();
  const transform = options.transform ?? ((o: IndirectObject) => o);
  let rebuilt: CrossReference | undefined = xref.rebuilt ? xref : undefined;

  const lengthOf = (ref: PdfRef): number | undefined => {
    const entry = xref.entries.get(ref.num);
    if (entry?.type !== 1) return undefined;
    try {
      const raw = readIndirectObject(buf, entry.offset);
      return raw.num === ref.num && typeof raw.value === "number" ? raw.value : undefined;
    } catch {
      return undefined;
    }
  };

  const readAt = (num: number, offset: number) => {
    try {
      const raw = readIndirectObject(buf, offset, lengthOf);
      return raw.num === num ? raw : undefined;
    } catch {
      return undefined;
    }
  };

  const objects = new Map<number, IndirectObject>();
  const objectStreams = new Map<number, IndirectObject>();
  const direct = [...xref.entries].filter((e): e is [number, XrefEntry & { type: 1 }] => e[1].type === 1);
  direct.sort((a, b) => a[1].offset - b[1].offset);
  for (const [num, entry] of direct) {
    if (skip.has(num)) continue;
    let raw = readAt(num, entry.offset);
    if (!raw) {
      rebuilt ??= rebuildCrossReference(buf);
      const other = rebuilt.entries.get(num);
      if (other?.type === 1 && other.offset !== entry.offset) raw = readAt(num, other.offset);
    }
    if (!raw) continue;
    if (raw.value instanceof PdfStream && isName(raw.value.dict.get("Type"), "XRef")) continue;
    const object = transform({ num, gen: raw.gen, value: raw.value });
    if (object.value instanceof PdfStream && isName(object.value.dict.get("Type"), "ObjStm")) objectStreams.set(num, object);
    else objects.set(num, object);
  }

  const compressed = new Set<number>();
  const members = new Map<number, ObjectStreamMembers | null>();
  const membersOf = (streamNum: number): ObjectStreamMembers | null => {
    let m = members.get(streamNum);
    if (m === undefined) {
      const stream = objectStreams.get(streamNum)?.value;
      try {
        m = stream instanceof PdfStream ? readObjectStream(stream) : null;
      } catch (e) {
        if (e instanceof PdfLimitError) throw e;
        m = null;
      }
      members.set(streamNum, m);
    }
    return m;
  };

  for (const [num, entry] of xref.entries) {
    if (entry.type !== 2 || skip.has(num)) continue;
    const m = membersOf(entry.stream);
    if (!m) continue;
    let i = entry.index;
    if (m.nums[i] !== num) i = m.nums.indexOf(num);
    if (i >= 0) {
      objects.set(num, { num, gen: 0, value: m.values[i] });
      compressed.add(num);
    }
  }
  if (xref.rebuilt) {
    // Scanning cannot see inside object streams: take their members unless defined directly.
    for (const streamNum of objectStreams.keys()) {
      const m = membersOf(streamNum);
      m?.nums.forEach((num, i) => {
        if (!skip.has(num) && !objects.has(num)) {
          objects.set(num, { num, gen: 0, value: m.values[i] });
          compressed.add(num);
        }
      });
    }
  }
  return { version: pdfVersion(buf), trailer: xref.trailer, objects, compressed };
}

/** The value behind a reference among loaded objects (one level), or the value itself. */
export function resolve(doc: { objects: ReadonlyMap<number, IndirectObject> }, value: PdfValue | undefined): PdfValue | PdfStream | undefined {
  if (value instanceof PdfRef) return doc.objects.get(value.num)?.value;
  return value;
}
