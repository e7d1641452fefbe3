// DER encoding for what signing writes: CMS SignedData, certificates and PKCS#12 files.
// Lengths always take their shortest form.
import { joinBytes } from "./der";

export type Der = Uint8Array;

function lengthBytes(n: number): number[] {
  if (n < 0x80) return [n];
  const out: number[] = [];
  for (let v = n; v > 0; v = Math.floor(v / 256)) out.unshift(v & 0xff);
  return [0x80 | out.length, ...out];
}

export function tlv(tag: number, content: Uint8Array): Der {
  const head = [tag, ...lengthBytes(content.length)];
  const out = new Uint8Array(head.length + content.length);
  out.set(head, 0);
  out.set(content, head.length);
  return out;
}

export const seq = (...items: Der[]): Der => tlv(0x30, joinBytes(items));
export const set = (...items: Der[]): Der => tlv(0x31, joinBytes(items));
/** A SET OF whose members are sorted by their encodings, as DER asks. */
export const setOf = (items: Der[]): Der => tlv(0x31, joinBytes([...items].sort(compareBytes)));
export const explicit = (n: number, ...items: Der[]): Der => tlv(0xa0 | n, joinBytes(items));
export const implicit = (n: number, content: Uint8Array): Der => tlv(0xa0 | n, content);
export const octets = (b: Uint8Array): Der => tlv(0x04, b);
export const nullValue = (): Der => new Uint8Array([0x05, 0x00]);
export const bool = (v: boolean): Der => new Uint8Array([0x01, 0x01, v ? 0xff : 0x00]);
export const utf8 = (s: string): Der => tlv(0x0c, new TextEncoder().encode(s));
export const printable = (s: string): Der => tlv(0x13, ascii(s));
export const ia5 = (s: string): Der => tlv(0x16, ascii(s));
export const bmp = (s: string): Der => tlv(0x1e, bmpBytes(s, false));
export const bitString = (b: Uint8Array, unused = 0): Der => tlv(0x03, joinBytes([new Uint8Array([unused]), b]));

function ascii(s: string): Uint8Array {
  return Uint8Array.from(s, (c) => c.charCodeAt(0) & 0x7f);
}

/** UTF-16 big-endian code units, optionally ending with two zero bytes (PKCS#12 passwords). */
export function bmpBytes(s: string, terminated: boolean): Uint8Array {
  const out = new Uint8Array(s.length * 2 + (terminated ? 2 : 0));
  for (let i = 0; i < s.length; i++) {
    out[2 * i] = s.charCodeAt(i) >> 8;
    out[2 * i + 1] = s.charCodeAt(i) & 0xff;
  }
  return out;
}

/** An INTEGER from unsigned big-endian bytes, with a leading zero when the top bit is set. */
export function unsignedInt(b: Uint8Array): Der {
  let i = 0;
  while (i < b.length - 1 && b[i] === 0) i++;
  const v = b.subarray(i);
  return tlv(0x02, v[0] & 0x80 ? joinBytes([new Uint8Array([0]), v]) : v);
}

export function int(n: number): Der {
  const bytes: number[] = [];
  let v = n;
  do {
    bytes.unshift(v & 0xff);
    v = Math.floor(v / 256);
  } while (v > 0);
  if (bytes[0] & 0x80) bytes.unshift(0);
  return tlv(0x02, new Uint8Array(bytes));
}

export function oid(text: string): Der {
  const parts = text.split(".").map(Number);
  const out: number[] = [40 * parts[0] + parts[1]];
  for (const p of parts.slice(2)) {
    const chunk: number[] = [];
    let v = p;
    do {
      chunk.unshift((v & 0x7f) | (chunk.length ? 0x80 : 0));
      v = Math.floor(v / 128);
    } while (v > 0);
    out.push(...chunk);
  }
  return tlv(0x06, new Uint8Array(out));
}

const two = (n: number) => String(n).padStart(2, "0");

/** UTCTime for 1950–2049, GeneralizedTime otherwise. */
export function time(ms: number): Der {
  const d = new Date(ms);
  const y = d.getUTCFullYear();
  const rest = `${two(d.getUTCMonth() + 1)}${two(d.getUTCDate())}${two(d.getUTCHours())}${two(d.getUTCMinutes())}${two(d.getUTCSeconds())}Z`;
  if (y >= 1950 && y <= 2049) return tlv(0x17, ascii(two(y % 100) + rest));
  return tlv(0x18, ascii(String(y).padStart(4, "0") + rest));
}

export function compareBytes(a: Uint8Array, b: Uint8Array): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i] - b[i];
  return a.length - b.length;
}
