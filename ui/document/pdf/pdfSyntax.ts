// Reading PDF values and indirect objects from bytes. Lenient where real files
// are sloppy, bounded everywhere so malformed input fails fast instead of hanging.

import { PdfDict, PdfRef, PdfStream, PdfString, pdfName, type PdfValue } from "./pdfObjects";

export class PdfSyntaxError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "PdfSyntaxError";
  }
}

/** A bound the parser keeps was passed. No fallback may read around it: the input is hostile. */
export class PdfLimitError extends PdfSyntaxError {
  constructor(message: string) {
    super(message);
    this.name = "PdfLimitError";
  }
}

const MAX_DEPTH = 200;

const enum Ch {
  Tab = 9,
  LF = 10,
  FF = 12,
  CR = 13,
  Space = 32,
  Percent = 0x25,
  LParen = 0x28,
  RParen = 0x29,
  Slash = 0x2f,
  Lt = 0x3c,
  Gt = 0x3e,
  LBracket = 0x5b,
  Backslash = 0x5c,
  RBracket = 0x5d,
  LBrace = 0x7b,
  RBrace = 0x7d,
}

// 1 = white space, 2 = delimiter
const charClass = new Uint8Array(256);
for (const c of [0, Ch.Tab, Ch.LF, Ch.FF, Ch.CR, Ch.Space]) charClass[c] = 1;
for (const c of [Ch.LParen, Ch.RParen, Ch.Lt, Ch.Gt, Ch.LBracket, Ch.RBracket, Ch.LBrace, Ch.RBrace, Ch.Slash, Ch.Percent]) {
  charClass[c] = 2;
}

export function isWhite(c: number): boolean {
  return charClass[c] === 1;
}

export function isRegular(c: number): boolean {
  return charClass[c] === 0;
}

function hexValue(c: number): number {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  if (c >= 0x41 && c <= 0x46) return c - 0x37;
  if (c >= 0x61 && c <= 0x66) return c - 0x57;
  return -1;
}

/** Position of `needle` in `hay` at or after `from`, or -1. */
export function indexOfBytes(hay: Uint8Array, needle: Uint8Array, from = 0, to = hay.length): number {
  const first = needle[0];
  const last = to - needle.length;
  let i = from;
  while (i <= last) {
    i = hay.indexOf(first, i);
    if (i < 0 || i > last) return -1;
    let k = 1;
    while (k < needle.length && hay[i + k] === needle[k]) k++;
    if (k === needle.length) return i;
    i++;
  }
  return -1;
}

/** Last position of `needle` in `hay` that starts before `before`, or -1. */
export function lastIndexOfBytes(hay: Uint8Array, needle: Uint8Array, before = hay.length): number {
  for (let i = Math.min(before, hay.length - needle.length); i >= 0; i--) {
    let k = 0;
    while (k < needle.length && hay[i + k] === needle[k]) k++;
    if (k === needle.length) return i;
  }
  return -1;
}

export class PdfLexer {
  pos: number;

  constructor(
    readonly buf: Uint8Array,
    pos = 0,
    readonly end = buf.length,
  ) {
    this.pos = pos;
  }

  skipSpace(): void {
    const { buf, end } = this;
    let p = this.pos;
    while (p < end) {
      const c = buf[p];
      if (charClass[c] === 1) p++;
      else if (c === Ch.Percent) {
        while (p < end && buf[p] !== Ch.LF && buf[p] !== Ch.CR) p++;
      } else break;
    }
    this.pos = p;
  }

  /** The run of regular characters at the position (after white space), consumed. */
  readWord(): string {
    this.skipSpace();
    const start = this.pos;
    while (this.pos < this.end && charClass[this.buf[this.pos]] === 0) this.pos++;
    return String.fromCharCode(...this.buf.subarray(start, Math.min(this.pos, start + 64)));
  }

  /** Consumes `word` when it comes next as a whole token. */
  tryWord(word: string): boolean {
    this.skipSpace();
    const p = this.pos;
    if (p + word.length > this.end) return false;
    for (let i = 0; i < word.length; i++) if (this.buf[p + i] !== word.charCodeAt(i)) return false;
    const after = p + word.length;
    if (after < this.end && charClass[this.buf[after]] === 0) return false;
    this.pos = after;
    return true;
  }

  /** A non-negative integer token, consumed; undefined (position kept) otherwise. */
  readUnsigned(): number | undefined {
    this.skipSpace();
    const { buf, end } = this;
    let p = this.pos;
    let n = 0;
    let digits = 0;
    while (p < end && buf[p] >= 0x30 && buf[p] <= 0x39) {
      n = n * 10 + (buf[p] - 0x30);
      p++;
      digits++;
    }
    if (digits === 0 || digits > 15 || (p < end && charClass[buf[p]] === 0)) return undefined;
    this.pos = p;
    return n;
  }

  readValue(depth = 0): PdfValue {
    if (depth > MAX_DEPTH) throw new PdfSyntaxError("nesting too deep");
    this.skipSpace();
    const { buf, end } = this;
    if (this.pos >= end) throw new PdfSyntaxError("unexpected end");
    const c = buf[this.pos];
    switch (c) {
      case Ch.LBracket: {
        this.pos++;
        const items: PdfValue[] = [];
        for (;;) {
          this.skipSpace();
          if (this.pos >= end) throw new PdfSyntaxError("unterminated array");
          if (buf[this.pos] === Ch.RBracket) {
            this.pos++;
            return items;
          }
          items.push(this.readValue(depth + 1));
        }
      }
      case Ch.Lt:
        if (buf[this.pos + 1] === Ch.Lt) return this.readDict(depth);
        return this.readHexString();
      case Ch.LParen:
        return this.readLiteralString();
      case Ch.Slash:
        return this.readName();
      case Ch.RBracket:
      case Ch.Gt:
      case Ch.RParen:
      case Ch.LBrace:
      case Ch.RBrace:
        throw new PdfSyntaxError("unexpected delimiter");
    }
    if ((c >= 0x30 && c <= 0x39) || c === 0x2b || c === 0x2d || c === 0x2e) return this.readNumberOrRef();
    const word = this.readWord();
    if (word === "true") return true;
    if (word === "false") return false;
    if (word === "null") return null;
    throw new PdfSyntaxError(`unexpected token ${JSON.stringify(word)}`);
  }

  private readDict(depth: number): PdfDict {
    const { buf, end } = this;
    this.pos += 2;
    const entries = new Map<string, PdfValue>();
    for (;;) {
      this.skipSpace();
      if (this.pos >= end) throw new PdfSyntaxError("unterminated dictionary");
      const c = buf[this.pos];
      if (c === Ch.Gt && buf[this.pos + 1] === Ch.Gt) {
        this.pos += 2;
        return new PdfDict(entries);
      }
      if (c !== Ch.Slash) {
        // A stray value where a key should be: skip it.
        this.readValue(depth + 1);
        continue;
      }
      const key = this.readName().name;
      this.skipSpace();
      if (buf[this.pos] === Ch.Gt && buf[this.pos + 1] === Ch.Gt) {
        entries.set(key, null);
        continue;
      }
      entries.set(key, this.readValue(depth + 1));
    }
  }

  private readName() {
    const { buf, end } = this;
    let p = this.pos + 1;
    let s = "";
    let start = p;
    while (p < end && charClass[buf[p]] === 0) {
      if (buf[p] === 0x23 && p + 2 < end) {
        const h = hexValue(buf[p + 1]);
        const l = hexValue(buf[p + 2]);
        if (h >= 0 && l >= 0) {
          for (let i = start; i < p; i += 4096) s += String.fromCharCode(...buf.subarray(i, Math.min(p, i + 4096)));
          s += String.fromCharCode((h << 4) | l);
          p += 3;
          start = p;
          continue;
        }
      }
      p++;
    }
    for (let i = start; i < p; i += 4096) s += String.fromCharCode(...buf.subarray(i, Math.min(p, i + 4096)));
    this.pos = p;
    return pdfName(s);
  }

  private readHexString(): PdfString {
    const { buf, end } = this;
    let p = this.pos + 1;
    const out = new Uint8Array(Math.max(0, (indexOrEnd(buf, Ch.Gt, p, end) - p + 1) >> 1));
    let n = 0;
    let high = -1;
    for (;;) {
      if (p >= end) throw new PdfSyntaxError("unterminated hex string");
      const c = buf[p++];
      if (c === Ch.Gt) break;
      const v = hexValue(c);
      if (v < 0) continue;
      if (high < 0) high = v;
      else {
        out[n++] = (high << 4) | v;
        high = -1;
      }
    }
    if (high >= 0) out[n++] = high << 4;
    this.pos = p;
    return new PdfString(out.subarray(0, n), true);
  }

  private readLiteralString(): PdfString {
    const { buf, end } = this;
    let p = this.pos + 1;
    const out: number[] = [];
    let nesting = 1;
    for (;;) {
      if (p >= end) throw new PdfSyntaxError("unterminated string");
      let c = buf[p++];
      if (c === Ch.LParen) nesting++;
      else if (c === Ch.RParen) {
        if (--nesting === 0) break;
      } else if (c === Ch.Backslash) {
        if (p >= end) throw new PdfSyntaxError("unterminated string");
        c = buf[p++];
        switch (c) {
          case 0x6e: out.push(Ch.LF); continue; // n
          case 0x72: out.push(Ch.CR); continue; // r
          case 0x74: out.push(Ch.Tab); continue; // t
          case 0x62: out.push(8); continue; // b
          case 0x66: out.push(Ch.FF); continue; // f
          case Ch.CR:
            if (buf[p] === Ch.LF) p++;
            continue;
          case Ch.LF:
            continue;
        }
        if (c >= 0x30 && c <= 0x37) {
          let v = c - 0x30;
          for (let k = 0; k < 2 && p < end && buf[p] >= 0x30 && buf[p] <= 0x37; k++) v = v * 8 + (buf[p++] - 0x30);
          out.push(v & 0xff);
          continue;
        }
        out.push(c);
        continue;
      } else if (c === Ch.CR) {
        // An unescaped end of line is read as a line feed.
        if (buf[p] === Ch.LF) p++;
        c = Ch.LF;
      }
      out.push(c);
    }
    this.pos = p;
    return new PdfString(Uint8Array.from(out), false);
  }

  private readNumberOrRef(): number | PdfRef {
    const { buf, end } = this;
    const start = this.pos;
    let p = start;
    let isInt = true;
    let n = 0;
    let neg = false;
    if (buf[p] === 0x2b || buf[p] === 0x2d) {
      neg = buf[p] === 0x2d;
      p++;
    }
    while (p < end) {
      const c = buf[p];
      if (c >= 0x30 && c <= 0x39) n = n * 10 + (c - 0x30);
      else if (c === 0x2e || c === 0x2b || c === 0x2d) isInt = false;
      else break;
      p++;
    }
    this.pos = p;
    if (!isInt) {
      const v = parseFloat(String.fromCharCode(...buf.subarray(start, Math.min(p, start + 64))).replace(/(?<=.)[-+]/g, ""));
      return Number.isFinite(v) ? v : 0;
    }
    if (neg) return -n;
    if (p - start > 15) return n;
    // "n g R" is a reference.
    const save = this.pos;
    const gen = this.readUnsigned();
    if (gen !== undefined && this.tryWord("R")) return new PdfRef(n, gen);
    this.pos = save;
    return n;
  }
}

function indexOrEnd(buf: Uint8Array, byte: number, from: number, end: number): number {
  const i = buf.indexOf(byte, from);
  return i < 0 || i > end ? end : i;
}

export interface RawIndirectObject {
  readonly num: number;
  readonly gen: number;
  readonly value: PdfValue | PdfStream;
  /** Offset just past the object, for sequential scans. */
  readonly end: number;
}

const ENDSTREAM = Uint8Array.from("endstream", (ch) => ch.charCodeAt(0));

/**
 * Reads "num gen obj ... endobj" at `offset`. `lengthOf` resolves an indirect
 * /Length; when /Length is wrong the data runs to the next "endstream".
 */
export function readIndirectObject(
  buf: Uint8Array,
  offset: number,
  lengthOf: (ref: PdfRef) => number | undefined = () => undefined,
): RawIndirectObject {
  const lexer = new PdfLexer(buf, offset);
  const num = lexer.readUnsigned();
  const gen = lexer.readUnsigned();
  if (num === undefined || gen === undefined || !lexer.tryWord("obj")) throw new PdfSyntaxError("no object header");
  lexer.skipSpace();
  let value: PdfValue = null;
  if (!lexer.tryWord("endobj")) {
    value = lexer.readValue();
  } else {
    return { num, gen, value, end: lexer.pos };
  }
  if (value instanceof PdfDict && lexer.tryWord("stream")) {
    let start = lexer.pos;
    if (buf[start] === Ch.CR) start++;
    if (buf[start] === Ch.LF) start++;
    const declared = value.get("Length");
    const length = typeof declared === "number" ? declared : declared instanceof PdfRef ? lengthOf(declared) : undefined;
    let dataEnd = -1;
    if (length !== undefined && Number.isInteger(length) && length >= 0 && start + length <= buf.length) {
      const after = new PdfLexer(buf, start + length);
      if (after.tryWord("endstream")) {
        dataEnd = start + length;
        lexer.pos = after.pos;
      }
    }
    if (dataEnd < 0) {
      const found = indexOfBytes(buf, ENDSTREAM, start);
      if (found < 0) throw new PdfSyntaxError("no endstream");
      dataEnd = found;
      if (dataEnd > start && buf[dataEnd - 1] === Ch.LF) dataEnd--;
      if (dataEnd > start && buf[dataEnd - 1] === Ch.CR) dataEnd--;
      lexer.pos = found + ENDSTREAM.length;
    }
    lexer.tryWord("endobj");
    return { num, gen, value: new PdfStream(value, buf.subarray(start, dataEnd)), end: lexer.pos };
  }
  lexer.tryWord("endobj");
  return { num, gen, value, end: lexer.pos };
}
