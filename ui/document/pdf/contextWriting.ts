// Serialising the object writer's document in one pass into byte chunks. Stream data the writer
// holds already encoded (every stream read from the file) is copied as it is, never re-compressed;
// object streams and a cross-reference stream are written only when the file had them.
import {
  PDFArray,
  PDFBool,
  PDFDict,
  PDFHexString,
  PDFInvalidObject,
  PDFName,
  PDFNull,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  PDFString,
  PDFCatalog,
  PDFPageLeaf,
  PDFPageTree,
  type PDFContext,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { zlibSync } from "fflate";
import { ByteSink } from "./pdfWriter";

const LENGTH = PDFName.of("Length");
const TYPE = PDFName.of("Type");
const OBJECTS_PER_STREAM = 100;

// The writer keeps its entries in these fields; reading them directly spares a copy per container.
const dictEntries = (dict: PDFDict): Map<PDFName, PDFObject> => (dict as unknown as { dict: Map<PDFName, PDFObject> }).dict;
const arrayItems = (array: PDFArray): PDFObject[] => (array as unknown as { array: PDFObject[] }).array;
const invalidBytes = (obj: PDFInvalidObject): Uint8Array => (obj as unknown as { data: Uint8Array }).data;

function isStreamOfType(obj: PDFObject, type: string): boolean {
  return obj instanceof PDFRawStream && dictEntries(obj.dict).get(TYPE) === PDFName.of(type);
}

/** Whether the loaded file packed objects into object streams (their containers are still held). */
export function hadObjectStreams(ctx: PDFContext): boolean {
  for (const [, obj] of ctx.enumerateIndirectObjects()) if (isStreamOfType(obj, "ObjStm")) return true;
  return false;
}

/**
 * Marks every object reachable from the trailer. A stream's /Length is written directly, so a
 * length object reached only from there is not kept.
 */
export function reachableRefs(ctx: PDFContext): Set<PDFRef> {
  const seen = new Set<PDFRef>();
  const stack: PDFObject[] = [];
  const { Root, Info, Encrypt } = ctx.trailerInfo;
  for (const start of [Root, Info, Encrypt]) if (start) stack.push(start);
  while (stack.length) {
    const obj = stack.pop();
    if (obj instanceof PDFRef) {
      if (seen.has(obj)) continue;
      seen.add(obj);
      const target = ctx.lookup(obj);
      if (target) stack.push(target);
    } else if (obj instanceof PDFDict) {
      for (const value of dictEntries(obj).values()) stack.push(value);
    } else if (obj instanceof PDFArray) {
      for (const value of arrayItems(obj)) stack.push(value);
    } else if (obj instanceof PDFStream) {
      for (const [key, value] of dictEntries(obj.dict)) if (key !== LENGTH) stack.push(value);
    }
  }
  return seen;
}

// Values that begin or end with a delimiter need no space beside them.
const opensWithDelimiter = (obj: PDFObject): boolean =>
  obj instanceof PDFName || obj instanceof PDFArray || obj instanceof PDFDict || obj instanceof PDFString || obj instanceof PDFHexString;
const closesWithDelimiter = (obj: PDFObject): boolean =>
  obj instanceof PDFArray || obj instanceof PDFDict || obj instanceof PDFString || obj instanceof PDFHexString;

function putValue(sink: ByteSink, obj: PDFObject): void {
  if (obj instanceof PDFRef) sink.text(`${obj.objectNumber} ${obj.generationNumber} R`);
  else if (obj instanceof PDFName || obj instanceof PDFNumber || obj instanceof PDFString || obj instanceof PDFHexString) sink.text(obj.toString());
  else if (obj instanceof PDFDict) putDict(sink, obj, undefined);
  else if (obj instanceof PDFArray) {
    const items = arrayItems(obj);
    sink.text("[");
    for (let i = 0; i < items.length; i++) {
      if (i > 0 && !closesWithDelimiter(items[i - 1]) && !opensWithDelimiter(items[i])) sink.text(" ");
      putValue(sink, items[i]);
    }
    sink.text("]");
  } else if (obj instanceof PDFBool || obj === PDFNull) sink.text(obj.toString());
  else if (obj instanceof PDFInvalidObject) sink.bytes(invalidBytes(obj));
  else sink.text("null");
}

/** A dictionary; with `length`, a stream's dictionary whose /Length is that number. */
function putDict(sink: ByteSink, dict: PDFDict, length: number | undefined): void {
  sink.text("<<");
  for (const [key, value] of dictEntries(dict)) {
    if (length !== undefined && key === LENGTH) continue;
    sink.text(key.toString());
    if (!opensWithDelimiter(value)) sink.text(" ");
    putValue(sink, value);
  }
  if (length !== undefined) sink.text(`/Length ${length}`);
  sink.text(">>");
}

function putObject(sink: ByteSink, obj: PDFObject): void {
  if (obj instanceof PDFStream) {
    // Raw streams hand back the bytes they were read with; the writer's own streams encode here.
    const data = obj.getContents();
    putDict(sink, obj.dict, data.length);
    sink.text("\nstream\n");
    sink.bytes(data);
    sink.text("\nendstream");
  } else {
    putValue(sink, obj);
  }
}

/** Objects an object stream may not hold, and those kept out of one so tools find them at once. */
function staysDirect(ref: PDFRef, obj: PDFObject, ctx: PDFContext): boolean {
  return (
    ref === ctx.trailerInfo.Encrypt ||
    ref.generationNumber !== 0 ||
    obj instanceof PDFStream ||
    obj instanceof PDFInvalidObject ||
    obj instanceof PDFCatalog ||
    obj instanceof PDFPageTree ||
    obj instanceof PDFPageLeaf ||
    (obj instanceof PDFDict && dictEntries(obj).get(TYPE) === PDFName.of("Sig"))
  );
}

function trailerEntries(ctx: PDFContext, size: number): string {
  const sink = new ByteSink();
  const { Root, Encrypt, Info, ID } = ctx.trailerInfo;
  sink.text(`/Size ${size}`);
  for (const [key, value] of [["Root", Root], ["Encrypt", Encrypt], ["Info", Info], ["ID", ID]] as const) {
    if (!value) continue;
    sink.text(`/${key} `);
    putValue(sink, value);
  }
  return String.fromCharCode(...sink.result());
}

/**
 * Rows of the cross-reference data: runs of numbers in use, gaps up to `fill` long filled with
 * free rows (a new run costs about as much as that many rows).
 */
function tableRows(used: Iterable<number>, fill: number): { start: number; count: number }[] {
  const nums = [0, ...used].sort((a, b) => a - b);
  const rows: { start: number; count: number }[] = [];
  for (const num of nums) {
    const last = rows[rows.length - 1];
    if (last && num < last.start + last.count) continue;
    if (last && num - (last.start + last.count) <= fill) last.count = num - last.start + 1;
    else rows.push({ start: num, count: 1 });
  }
  return rows;
}

interface Written {
  num: number;
  gen: number;
  offset: number;
}

function writeClassic(sink: ByteSink, ctx: PDFContext, objects: readonly [PDFRef, PDFObject][]): void {
  const written: Written[] = [];
  for (const [ref, obj] of objects) {
    written.push({ num: ref.objectNumber, gen: ref.generationNumber, offset: sink.length });
    sink.text(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
    putObject(sink, obj);
    sink.text("\nendobj\n");
  }
  const size = written.length > 0 ? written[written.length - 1].num + 1 : 1;
  const at = new Map(written.map((w) => [w.num, w]));
  const rows = tableRows(at.keys(), 0);
  const xrefOffset = sink.length;
  sink.text("xref\n");
  // Free rows form a list starting at object 0.
  const freeAfter = new Map<number, number>();
  let nextFree = 0;
  for (let i = rows.length - 1; i >= 0; i--) {
    for (let num = rows[i].start + rows[i].count - 1; num >= rows[i].start; num--) {
      if (at.has(num)) continue;
      freeAfter.set(num, nextFree);
      nextFree = num;
    }
  }
  for (const { start, count } of rows) {
    const lines: string[] = [`${start} ${count}\n`];
    for (let num = start; num < start + count; num++) {
      const w = at.get(num);
      lines.push(
        w
          ? `${String(w.offset).padStart(10, "0")} ${String(Math.min(w.gen, 65535)).padStart(5, "0")} n\r\n`
          : `${String(freeAfter.get(num) ?? 0).padStart(10, "0")} ${num === 0 ? "65535" : "00000"} f\r\n`,
      );
      if (lines.length >= 4096) sink.text(lines.splice(0).join(""));
    }
    sink.text(lines.join(""));
  }
  sink.text(`trailer\n<<${trailerEntries(ctx, size)}>>\nstartxref\n${xrefOffset}\n%%EOF\n`);
}

type Entry = readonly [type: number, field2: number, field3: number];

function writePacked(sink: ByteSink, ctx: PDFContext, objects: readonly [PDFRef, PDFObject][]): void {
  const entries = new Map<number, Entry>();
  const packed: [PDFRef, PDFObject][] = [];
  let next = objects.length > 0 ? objects[objects.length - 1][0].objectNumber + 1 : 1;
  for (const [ref, obj] of objects) {
    if (staysDirect(ref, obj, ctx)) {
      entries.set(ref.objectNumber, [1, sink.length, ref.generationNumber]);
      sink.text(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
      putObject(sink, obj);
      sink.text("\nendobj\n");
    } else {
      packed.push([ref, obj]);
    }
  }
  for (let start = 0; start < packed.length; start += OBJECTS_PER_STREAM) {
    const chunk = packed.slice(start, start + OBJECTS_PER_STREAM);
    const streamNum = next++;
    const body = new ByteSink();
    const offsets: number[] = [];
    chunk.forEach(([ref, obj], index) => {
      offsets.push(ref.objectNumber, body.length);
      entries.set(ref.objectNumber, [2, streamNum, index]);
      putValue(body, obj);
      body.text("\n");
    });
    const head = offsets.join(" ") + "\n";
    const plain = new ByteSink();
    plain.text(head);
    plain.bytes(body.result());
    const data = zlibSync(plain.result());
    entries.set(streamNum, [1, sink.length, 0]);
    sink.text(`${streamNum} 0 obj\n<</Type/ObjStm/N ${chunk.length}/First ${head.length}/Filter/FlateDecode/Length ${data.length}>>\nstream\n`);
    sink.bytes(data);
    sink.text("\nendstream\nendobj\n");
  }
  const xrefNum = next++;
  const size = next;
  const xrefOffset = sink.length;
  entries.set(xrefNum, [1, xrefOffset, 0]);
  const w2 = Math.max(1, Math.ceil(Math.log2(Math.max(xrefOffset, next) + 1) / 8));
  const row = 1 + w2 + 2;
  const rows = tableRows(entries.keys(), 2);
  const table = new Uint8Array(rows.reduce((n, r) => n + r.count, 0) * row);
  let at = 0;
  for (const { start, count } of rows) {
    for (let num = start; num < start + count; num++) {
      const [type, a, b] = entries.get(num) ?? (num === 0 ? [0, 0, 65535] : [0, 0, 0]);
      table[at++] = type;
      for (let k = w2 - 1; k >= 0; k--) table[at++] = Math.floor(a / 2 ** (8 * k)) & 0xff;
      table[at++] = (b >> 8) & 0xff;
      table[at++] = b & 0xff;
    }
  }
  const index = rows.map((r) => `${r.start} ${r.count}`).join(" ");
  const data = zlibSync(table);
  sink.text(`${xrefNum} 0 obj\n<</Type/XRef${trailerEntries(ctx, size)}/Index [${index}]/W [1 ${w2} 2]/Filter/FlateDecode/Length ${data.length}>>\nstream\n`);
  sink.bytes(data);
  sink.text(`\nendstream\nendobj\nstartxref\n${xrefOffset}\n%%EOF\n`);
}

/**
 * The document's objects as a whole PDF file, in number order. With `packed`, objects that may
 * go into object streams do, and the cross-reference data is a stream.
 */
export function writeContext(ctx: PDFContext, packed: boolean): Uint8Array {
  const sink = new ByteSink();
  let version = ctx.header.getVersionString();
  const [major, minor] = version.split(".").map(Number);
  // Object streams came with 1.5.
  if (packed && major === 1 && minor < 5) version = "1.5";
  sink.text(`%PDF-${version}\n%\xe2\xe3\xcf\xd3\n`);
  const objects = ctx.enumerateIndirectObjects();
  if (packed) writePacked(sink, ctx, objects);
  else writeClassic(sink, ctx, objects);
  return sink.result();
}
