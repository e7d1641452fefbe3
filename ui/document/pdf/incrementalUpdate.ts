// Appending an incremental update to unchanged PDF bytes: new and changed objects, a
// cross-reference section of the same kind as the file's last one (classic table or stream,
// chained by /Prev) and the trailer. Signing uses it, and so can any save that must keep the
// bytes of earlier signatures exactly as they were.
//
//   previousStartXref(bytes)              where the last cross-reference section starts
//   objectNumberFloor(bytes, xref)        the highest object number the file already uses
//   appendIncrementalUpdate(bytes, objs)  input bytes + the update
import { concatBytes } from "./pdfFilters";
import { PdfDict, PdfRef, asInteger, asciiBytes, latin1 } from "./pdfObjects";
import { readCrossReference, type CrossReference } from "./pdfFile";
import { PdfLexer, PdfSyntaxError, isWhite } from "./pdfSyntax";
import { valueText } from "./pdfWriter";

/** One object of the update: its number, generation and serialized value (without "obj"). */
export interface UpdateObject {
  readonly num: number;
  readonly gen: number;
  readonly body: Uint8Array;
}

export interface AppendedUpdate {
  readonly bytes: Uint8Array;
  /** Where each written object starts, counted from the start of the whole file. */
  readonly offsets: ReadonlyMap<number, number>;
  readonly kind: "table" | "stream";
}

const TAIL = 2048;

/**
 * The offset after the file's last startxref: the number after the keyword when only "%%EOF"
 * and white space follow it, else the number after the last keyword of the last 2048 bytes.
 * Throws NOT_PDF when there is none.
 */
export function previousStartXref(bytes: Uint8Array): number {
  const from = Math.max(0, bytes.length - TAIL);
  const tail = latin1(bytes.subarray(from));
  const strict = /startxref\s+(\d+)\s+%%EOF\s*$/.exec(tail);
  if (strict) return Number(strict[1]);
  const all = [...tail.matchAll(/startxref\s+(\d+)/g)];
  if (all.length === 0) throw new Error("NOT_PDF: startxref");
  return Number(all[all.length - 1][1]);
}

/** Whether the section at `offset` is a classic table ("xref" after white space). */
export function sectionIsTable(bytes: Uint8Array, offset: number): boolean {
  let p = offset;
  while (p < bytes.length && isWhite(bytes[p])) p++;
  return bytes[p] === 0x78 && bytes[p + 1] === 0x72 && bytes[p + 2] === 0x65 && bytes[p + 3] === 0x66;
}

/**
 * The highest object number in use: the cross-reference's own, every /Size less one, and every
 * "num gen obj" header in the bytes, so that new numbers never collide with a hidden object.
 */
export function objectNumberFloor(bytes: Uint8Array, xref: CrossReference): number {
  let floor = 0;
  for (const num of xref.entries.keys()) if (num > floor) floor = num;
  // Byte scans, not a text copy of the file: signing a large file should cost little beyond its hash.
  for (let i = bytes.indexOf(0x2f); i >= 0; i = bytes.indexOf(0x2f, i + 1)) {
    if (bytes[i + 1] !== 0x53 || bytes[i + 2] !== 0x69 || bytes[i + 3] !== 0x7a || bytes[i + 4] !== 0x65) continue; // "/Size"
    let p = i + 5;
    if (!isWhite(bytes[p])) continue;
    while (isWhite(bytes[p])) p++;
    const size = digitsAt(bytes, p, 10);
    if (size) floor = Math.max(floor, size.value - 1);
  }
  for (let i = bytes.indexOf(0x6f); i >= 0; i = bytes.indexOf(0x6f, i + 1)) {
    if (bytes[i + 1] !== 0x62 || bytes[i + 2] !== 0x6a || isRegularByte(bytes[i + 3])) continue; // "obj"
    const num = headerNumberBefore(bytes, i);
    if (num !== undefined && num > floor && num <= 8_388_607) floor = num;
  }
  return floor;
}

function isRegularByte(c: number | undefined): boolean {
  return c !== undefined && ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a));
}

function digitsAt(bytes: Uint8Array, at: number, max: number): { value: number; end: number } | undefined {
  let p = at;
  let value = 0;
  while (p < bytes.length && bytes[p] >= 0x30 && bytes[p] <= 0x39 && p - at < max) value = value * 10 + bytes[p++] - 0x30;
  return p > at ? { value, end: p } : undefined;
}

/** The object number of "num gen obj" ending just before `at`, preceded by the start, white space, CR or LF. */
function headerNumberBefore(bytes: Uint8Array, at: number): number | undefined {
  let p = at - 1;
  const white = () => {
    const from = p;
    while (p >= 0 && isWhite(bytes[p])) p--;
    return p < from;
  };
  const digits = (max: number) => {
    const end = p;
    while (p >= 0 && bytes[p] >= 0x30 && bytes[p] <= 0x39 && end - p < max) p--;
    return end - p;
  };
  if (!white() || digits(5) === 0 || !white()) return undefined;
  const end = p;
  const count = digits(10);
  if (count === 0 || (p >= 0 && !isWhite(bytes[p]))) return undefined;
  let value = 0;
  for (let k = end - count + 1; k <= end; k++) value = value * 10 + bytes[k] - 0x30;
  return value;
}

/** The trailer of the section at `offset` (a table's trailer or a stream's dictionary). */
function sectionTrailer(bytes: Uint8Array, offset: number, table: boolean): PdfDict {
  const lexer = new PdfLexer(bytes, offset);
  if (table) {
    let at = latin1(bytes.subarray(offset, Math.min(bytes.length, offset + 64))).indexOf("xref");
    lexer.pos = offset + Math.max(0, at) + 4;
    // The entries are of no use here: skip to the trailer keyword.
    const rest = bytes.subarray(lexer.pos);
    at = indexOfTrailer(rest);
    if (at < 0) throw new PdfSyntaxError("no trailer");
    lexer.pos += at + 7;
    const dict = lexer.readValue();
    if (!(dict instanceof PdfDict)) throw new PdfSyntaxError("bad trailer");
    return dict;
  }
  lexer.readUnsigned();
  lexer.readUnsigned();
  if (!lexer.tryWord("obj")) throw new PdfSyntaxError("bad xref stream");
  const dict = lexer.readValue();
  if (!(dict instanceof PdfDict)) throw new PdfSyntaxError("bad xref stream");
  return dict;
}

function indexOfTrailer(bytes: Uint8Array): number {
  const needle = asciiBytes("trailer");
  outer: for (let i = bytes.indexOf(0x74); i >= 0 && i + needle.length <= bytes.length; i = bytes.indexOf(0x74, i + 1)) {
    for (let k = 1; k < needle.length; k++) if (bytes[i + k] !== needle[k]) continue outer;
    return i;
  }
  return -1;
}

function pad(n: number, width: number): string {
  return String(n).padStart(width, "0");
}

/** Runs of consecutive numbers: [first, count] pairs. */
function runsOf(nums: readonly number[]): [number, number][] {
  const runs: [number, number][] = [];
  for (const n of nums) {
    const last = runs[runs.length - 1];
    if (last && last[0] + last[1] === n) last[1]++;
    else runs.push([n, 1]);
  }
  return runs;
}

/**
 * Appends `objects` as an incremental update. The input bytes are never changed: the result
 * starts with them byte for byte. `size` is the highest object number in use plus one (at least
 * one more than every number written).
 */
export function appendIncrementalUpdate(
  bytes: Uint8Array,
  objects: readonly UpdateObject[],
  options: { root?: PdfRef; size?: number; xref?: CrossReference } = {},
): AppendedUpdate {
  const prev = previousStartXref(bytes);
  const table = sectionIsTable(bytes, prev);
  let last: PdfDict;
  try {
    last = sectionTrailer(bytes, prev, table);
  } catch {
    last = (options.xref ?? readCrossReference(bytes)).trailer;
  }
  const root = options.root ?? last.get("Root");
  if (!(root instanceof PdfRef)) throw new Error("NOT_PDF: Root");
  const sorted = [...objects].sort((a, b) => a.num - b.num);
  const highest = Math.max(options.size !== undefined ? options.size - 1 : 0, (asInteger(last.get("Size")) ?? 1) - 1, ...sorted.map((o) => o.num));

  const parts: Uint8Array[] = [];
  let length = bytes.length;
  const text = (s: string) => {
    const b = asciiBytes(s);
    parts.push(b);
    length += b.length;
  };
  const raw = (b: Uint8Array) => {
    parts.push(b);
    length += b.length;
  };
  const end = bytes[bytes.length - 1];
  if (end !== 0x0a && end !== 0x0d) text("\n");
  const offsets = new Map<number, number>();
  for (const o of sorted) {
    offsets.set(o.num, length);
    text(`${o.num} ${o.gen} obj\n`);
    raw(o.body);
    text("\nendobj\n");
  }

  let trailerData = `/Root ${valueText(root)}`;
  const info = last.get("Info");
  if (info instanceof PdfRef) trailerData += ` /Info ${valueText(info)}`;
  const id = last.get("ID");
  if (Array.isArray(id)) trailerData += ` /ID ${valueText(id)}`;
  trailerData += ` /Prev ${prev}`;

  if (table) {
    const xrefAt = length;
    let s = "xref\n0 1\n0000000000 65535 f\r\n";
    const gens = new Map(sorted.map((o) => [o.num, o.gen]));
    for (const [first, count] of runsOf(sorted.map((o) => o.num))) {
      s += `${first} ${count}\n`;
      for (let n = first; n < first + count; n++) s += `${pad(offsets.get(n)!, 10)} ${pad(gens.get(n)!, 5)} n\r\n`;
    }
    s += `trailer\n<< /Size ${highest + 1} ${trailerData} >>\nstartxref\n${xrefAt}\n%%EOF\n`;
    text(s);
    return { bytes: concatBytes([bytes, ...parts]), offsets, kind: "table" };
  }

  const x = highest + 1;
  const streamAt = length;
  offsets.set(x, streamAt);
  const rows = [...sorted.map((o) => ({ num: o.num, offset: offsets.get(o.num)!, gen: o.gen })), { num: x, offset: streamAt, gen: 0 }];
  const data = new Uint8Array(rows.length * 7);
  rows.forEach((row, i) => {
    const p = i * 7;
    data[p] = 1;
    data[p + 1] = (row.offset >>> 24) & 0xff;
    data[p + 2] = (row.offset >>> 16) & 0xff;
    data[p + 3] = (row.offset >>> 8) & 0xff;
    data[p + 4] = row.offset & 0xff;
    data[p + 5] = (row.gen >>> 8) & 0xff;
    data[p + 6] = row.gen & 0xff;
  });
  const index = runsOf(rows.map((r) => r.num)).flat().join(" ");
  text(`${x} 0 obj\n<< /Type /XRef /Size ${x + 1} /Index [${index}] /W [1 4 2] ${trailerData} /Length ${data.length} >>\nstream\n`);
  raw(data);
  text(`\nendstream\nendobj\nstartxref\n${streamAt}\n%%EOF\n`);
  return { bytes: concatBytes([bytes, ...parts]), offsets, kind: "stream" };
}
