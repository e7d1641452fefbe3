// The small PDF object model the security handler reads and writes. Values are
// plain records; transforms build new ones instead of changing them in place.

export class PdfName {
  constructor(readonly name: string) {}
}

export class PdfString {
  constructor(
    readonly bytes: Uint8Array,
    readonly hex = false,
  ) {}
}

export class PdfRef {
  constructor(
    readonly num: number,
    readonly gen: number,
  ) {}
}

export class PdfDict {
  constructor(readonly entries: ReadonlyMap<string, PdfValue> = new Map()) {}

  get(key: string): PdfValue | undefined {
    return this.entries.get(key);
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  /** A copy with `key` set, or removed when `value` is undefined. */
  with(key: string, value: PdfValue | undefined): PdfDict {
    const next = new Map(this.entries);
    if (value === undefined) next.delete(key);
    else next.set(key, value);
    return new PdfDict(next);
  }
}

export type PdfValue = null | boolean | number | PdfName | PdfString | PdfRef | PdfDict | PdfValue[];

export class PdfStream {
  constructor(
    readonly dict: PdfDict,
    readonly data: Uint8Array,
  ) {}
}

export interface IndirectObject {
  readonly num: number;
  readonly gen: number;
  readonly value: PdfValue | PdfStream;
}

const nameCache = new Map<string, PdfName>();

/** Interned names: documents repeat a few dozen names many thousand times. */
export function pdfName(name: string): PdfName {
  let n = nameCache.get(name);
  if (!n) {
    n = new PdfName(name);
    if (nameCache.size < 4096) nameCache.set(name, n);
  }
  return n;
}

export function isName(value: PdfValue | undefined, name?: string): value is PdfName {
  return value instanceof PdfName && (name === undefined || value.name === name);
}

export function dictOf(value: PdfValue | PdfStream | undefined): PdfDict | undefined {
  if (value instanceof PdfDict) return value;
  if (value instanceof PdfStream) return value.dict;
  return undefined;
}

export function asInteger(value: PdfValue | undefined): number | undefined {
  return typeof value === "number" && Number.isInteger(value) ? value : undefined;
}

export function latin1(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode(...bytes.subarray(i, i + 8192));
  }
  return s;
}

export function asciiBytes(text: string): Uint8Array {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}
