// Writing a whole PDF file: every object in number order, a classic
// cross-reference table, no object streams.

import { concatBytes } from "./pdfFilters";
import { PdfDict, PdfName, PdfRef, PdfStream, PdfString, type IndirectObject, type PdfValue } from "./pdfObjects";

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

// Bytes a name may hold unescaped: printable ASCII except delimiters and '#'.
const NAME_PLAIN = new Uint8Array(256);
for (let c = 0x21; c < 0x7f; c++) NAME_PLAIN[c] = 1;
for (const ch of "()<>[]{}/%#") NAME_PLAIN[ch.charCodeAt(0)] = 0;

export class ByteSink {
  private parts: Uint8Array[] = [];
  private buf = new Uint8Array(1 << 16);
  private used = 0;
  length = 0;

  text(s: string): void {
    if (this.used + s.length > this.buf.length) {
      this.flush();
      if (s.length > this.buf.length) this.buf = new Uint8Array(s.length * 2);
    }
    const { buf } = this;
    let u = this.used;
    for (let i = 0; i < s.length; i++) buf[u++] = s.charCodeAt(i);
    this.used = u;
    this.length += s.length;
  }

  bytes(b: Uint8Array): void {
    if (b.length <= 16384) {
      if (this.used + b.length > this.buf.length) this.flush();
      this.buf.set(b, this.used);
      this.used += b.length;
    } else {
      this.flush();
      this.parts.push(b);
    }
    this.length += b.length;
  }

  private flush(): void {
    if (this.used > 0) {
      this.parts.push(this.buf.subarray(0, this.used));
      this.buf = new Uint8Array(Math.max(1 << 16, this.buf.length));
      this.used = 0;
    }
  }

  result(): Uint8Array {
    this.flush();
    return concatBytes(this.parts);
  }
}

export function formatNumber(n: number): string {
  if (!Number.isFinite(n)) return "0";
  if (Number.isInteger(n)) return String(n);
  const s = String(n);
  if (!s.includes("e")) return s;
  // Exponents are not PDF syntax.
  return n.toFixed(10).replace(/0+$/, "").replace(/\.$/, "");
}

function nameText(name: string): string {
  let s = "/";
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i) & 0xff;
    s += NAME_PLAIN[c] ? name[i] : "#" + HEX[c];
  }
  return s;
}

export function hexString(bytes: Uint8Array): string {
  const parts: string[] = new Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) parts[i] = HEX[bytes[i]];
  return "<" + parts.join("") + ">";
}

function literalString(bytes: Uint8Array): string {
  let s = "(";
  for (let i = 0; i < bytes.length; i++) {
    const c = bytes[i];
    if (c === 0x28 || c === 0x29 || c === 0x5c) s += "\\" + String.fromCharCode(c);
    else if (c === 0x0d) s += "\\r";
    else s += String.fromCharCode(c);
  }
  return s + ")";
}

export function valueText(value: PdfValue): string {
  if (value === null) return "null";
  if (typeof value === "boolean") return value ? "true" : "false";
  if (typeof value === "number") return formatNumber(value);
  if (value instanceof PdfName) return nameText(value.name);
  if (value instanceof PdfString) return value.hex ? hexString(value.bytes) : literalString(value.bytes);
  if (value instanceof PdfRef) return `${value.num} ${value.gen} R`;
  if (value instanceof PdfDict) {
    let s = "<<";
    for (const [k, v] of value.entries) s += nameText(k) + " " + valueText(v);
    return s + ">>";
  }
  if (Array.isArray(value)) return "[" + value.map(valueText).join(" ") + "]";
  return "null";
}

// Keys that belong to the old cross-reference data, not to the document.
const STALE_TRAILER_KEYS = ["Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length", "DL", "Size"];

export interface DocumentToWrite {
  readonly version: string;
  readonly trailer: PdfDict;
  readonly objects: Iterable<IndirectObject>;
}

export function writeDocument(doc: DocumentToWrite): Uint8Array {
  const sink = new ByteSink();
  sink.text(`%PDF-${doc.version}\n%\xe2\xe3\xcf\xd3\n`);
  const objects = [...doc.objects].sort((a, b) => a.num - b.num);
  const offsets = new Map<number, { offset: number; gen: number }>();
  for (const { num, gen, value } of objects) {
    offsets.set(num, { offset: sink.length, gen });
    if (value instanceof PdfStream) {
      const dict = value.dict.with("Length", value.data.length);
      sink.text(`${num} ${gen} obj\n${valueText(dict)}\nstream\n`);
      sink.bytes(value.data);
      sink.text("\nendstream\nendobj\n");
    } else {
      sink.text(`${num} ${gen} obj\n${valueText(value)}\nendobj\n`);
    }
  }
  const size = objects.length > 0 ? objects[objects.length - 1].num + 1 : 1;
  const xrefOffset = sink.length;
  sink.text(`xref\n0 ${size}\n`);
  // Free entries form a list starting at object 0.
  let nextFree = 0;
  const lines: string[] = new Array(size);
  for (let num = size - 1; num >= 0; num--) {
    const at = offsets.get(num);
    if (at) lines[num] = `${String(at.offset).padStart(10, "0")} ${String(Math.min(at.gen, 65535)).padStart(5, "0")} n\r\n`;
    else {
      lines[num] = `${String(nextFree).padStart(10, "0")} ${num === 0 ? "65535" : "00000"} f\r\n`;
      nextFree = num;
    }
  }
  for (let i = 0; i < lines.length; i += 4096) sink.text(lines.slice(i, i + 4096).join(""));
  let trailer = doc.trailer;
  for (const key of STALE_TRAILER_KEYS) trailer = trailer.with(key, undefined);
  const entries = new Map<string, PdfValue>([["Size", size], ...trailer.entries]);
  sink.text(`trailer\n${valueText(new PdfDict(entries))}\nstartxref\n${xrefOffset}\n%%EOF\n`);
  return sink.result();
}
