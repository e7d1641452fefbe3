// DER reading for certificates and CMS: elements, object identifiers, strings and times. Nesting
// depth and element counts are capped so that a hostile signature fails fast instead of hanging.

export interface DerNode {
  readonly tag: number;
  readonly constructed: boolean;
  readonly start: number;
  readonly contentStart: number;
  readonly end: number;
  /** End of the content: `end` less the end-of-contents bytes of an indefinite length. */
  readonly contentEnd: number;
  readonly children: readonly DerNode[];
  readonly bytes: Uint8Array;
}

// Real CMS nests about twenty levels; certificates carry a few thousand elements at most.
export const MAX_DER_DEPTH = 48;
export const MAX_DER_ELEMENTS = 200_000;

interface Budget {
  elements: number;
}

function parseAt(bytes: Uint8Array, p: number, limit: number, depth: number, budget: Budget): DerNode {
  if (p >= limit) throw new Error("DER: hết dữ liệu");
  if (depth > MAX_DER_DEPTH) throw new Error("DER: lồng quá sâu");
  if (++budget.elements > MAX_DER_ELEMENTS) throw new Error("DER: quá nhiều phần tử");
  const start = p;
  const tag = bytes[p++];
  const constructed = (tag & 0x20) !== 0;
  if ((tag & 0x1f) === 0x1f) {
    while (p < limit && bytes[p] & 0x80) p++;
    p++;
  }
  if (p >= limit) throw new Error("DER: hết dữ liệu");
  const first = bytes[p++];
  const children: DerNode[] = [];
  if (first === 0x80) {
    if (!constructed) throw new Error("DER: độ dài vô định cho kiểu đơn");
    const contentStart = p;
    for (;;) {
      if (p + 1 >= limit) throw new Error("DER: thiếu kết thúc");
      if (bytes[p] === 0 && bytes[p + 1] === 0) break;
      const child = parseAt(bytes, p, limit, depth + 1, budget);
      children.push(child);
      p = child.end;
    }
    return { tag, constructed, start, contentStart, end: p + 2, contentEnd: p, children, bytes };
  }
  let length = first;
  if (first & 0x80) {
    const count = first & 0x7f;
    if (count > 4) throw new Error("DER: độ dài quá lớn");
    length = 0;
    for (let i = 0; i < count; i++) {
      if (p >= limit) throw new Error("DER: hết dữ liệu");
      length = length * 256 + bytes[p++];
    }
  }
  const contentStart = p;
  const end = contentStart + length;
  if (end > limit) throw new Error("DER: vượt quá dữ liệu");
  if (constructed) {
    let q = contentStart;
    while (q < end) {
      const child = parseAt(bytes, q, end, depth + 1, budget);
      children.push(child);
      q = child.end;
    }
  }
  return { tag, constructed, start, contentStart, end, contentEnd: end, children, bytes };
}

/** The element at `offset`; `limit` bounds it (default the end of the bytes). */
export function parseDer(bytes: Uint8Array, offset = 0, limit = bytes.length): DerNode {
  return parseAt(bytes, offset, limit, 0, { elements: 0 });
}

/** The element's content; a constructed OCTET STRING gives its pieces joined. */
export function contentOf(node: DerNode): Uint8Array {
  if (node.constructed && (node.tag & 0x1f) === 0x04) return joinBytes(node.children.map(contentOf));
  return node.bytes.subarray(node.contentStart, node.contentEnd);
}

/** The element's whole encoding, identifier to end. */
export function encodingOf(node: DerNode): Uint8Array {
  return node.bytes.subarray(node.start, node.end);
}

export function child(node: DerNode | undefined, index: number): DerNode | undefined {
  return node?.children[index];
}

export function joinBytes(parts: readonly Uint8Array[]): Uint8Array {
  let size = 0;
  for (const p of parts) size += p.length;
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function toHex(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i++) s += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
  return s;
}

/** Every character that is not a hex digit is dropped, then pairs are read. */
export function fromHex(text: string): Uint8Array {
  const digits = text.replace(/[^0-9a-fA-F]/g, "");
  const out = new Uint8Array(digits.length >> 1);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(digits.substr(i * 2, 2), 16);
  return out;
}

export function decodeOid(node: DerNode | undefined): string {
  if (!node) return "";
  const c = contentOf(node);
  if (c.length === 0) return "";
  const arcs: number[] = c[0] >= 80 ? [2, c[0] - 80] : [Math.floor(c[0] / 40), c[0] % 40];
  let value = 0;
  for (let i = 1; i < c.length; i++) {
    value = value * 128 + (c[i] & 0x7f);
    if (!(c[i] & 0x80)) {
      arcs.push(value);
      value = 0;
    }
  }
  return arcs.join(".");
}

function latin1Of(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return s;
}

export function decodeString(node: DerNode): string {
  const c = contentOf(node);
  if (node.tag === 0x1e) {
    let s = "";
    for (let i = 0; i + 1 < c.length; i += 2) s += String.fromCharCode((c[i] << 8) | c[i + 1]);
    return s;
  }
  if (node.tag === 0x0c) return new TextDecoder().decode(c);
  return latin1Of(c);
}

function zoned(date: number, zone: string | undefined): number {
  if (!zone || zone === "Z") return date;
  const sign = zone[0] === "-" ? -1 : 1;
  const minutes = Number(zone.slice(1, 3)) * 60 + Number(zone.slice(3, 5));
  return date - sign * minutes * 60_000;
}

/** UTCTime or GeneralizedTime as an instant in milliseconds, or null. */
export function decodeTime(node: DerNode | undefined): number | null {
  if (!node) return null;
  const text = latin1Of(contentOf(node));
  if (node.tag === 0x17) {
    const m = /^(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)?(Z|[+-]\d{4})?$/.exec(text);
    if (!m) return null;
    const yy = Number(m[1]);
    const year = yy < 50 ? 2000 + yy : 1900 + yy;
    return zoned(Date.UTC(year, Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] ?? 0)), m[7]);
  }
  const m = /^(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)?(?:[.,]\d+)?(Z|[+-]\d{4})?$/.exec(text);
  if (!m) return null;
  return zoned(
    Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] ?? 0)),
    m[7],
  );
}

/** A PDF date such as D:20191105181350+01'00', or null. */
export function parsePdfDate(text: string | undefined): number | null {
  if (!text) return null;
  const m = /^D:(\d{4})(\d\d)?(\d\d)?(\d\d)?(\d\d)?(\d\d)?([Zz+-])?(\d\d)?'?(\d\d)?/.exec(text);
  if (!m) return null;
  const date = Date.UTC(
    Number(m[1]),
    Number(m[2] ?? 1) - 1,
    Number(m[3] ?? 1),
    Number(m[4] ?? 0),
    Number(m[5] ?? 0),
    Number(m[6] ?? 0),
  );
  if (m[7] !== "+" && m[7] !== "-") return date;
  const offset = (Number(m[8] ?? 0) * 60 + Number(m[9] ?? 0)) * 60_000;
  return m[7] === "+" ? date - offset : date + offset;
}

/** An INTEGER's content without its leading zero bytes. */
export function unsignedInteger(node: DerNode | undefined): Uint8Array {
  if (!node) return new Uint8Array();
  const c = contentOf(node);
  let i = 0;
  while (i < c.length - 1 && c[i] === 0) i++;
  return c.subarray(i);
}
