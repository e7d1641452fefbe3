// The one string that search reads for a page, built from the engine's text items, and its
// searchable form: composed letters, spelled-out ligatures and words rejoined across line-end
// hyphens, with a compact map back to the offsets of the items.
import type { TextMatch } from "./searchPattern";

interface TextItemLike {
  readonly str?: unknown;
  readonly hasEOL?: unknown;
  readonly transform?: unknown;
  readonly width?: unknown;
}

export interface PageText {
  /** The item texts in content order, with what separates them (see `separator`). */
  readonly text: string;
  /** Start and end offset in `text` of each non-empty item. */
  readonly starts: Int32Array;
  readonly ends: Int32Array;
}

type Geometry = readonly [number, number, number, number, number, number];

function geometryOf(item: TextItemLike): { t: Geometry; width: number } | null {
  const t = item.transform;
  if (!Array.isArray(t) || t.length < 6 || typeof item.width !== "number") return null;
  return { t: t as unknown as Geometry, width: item.width };
}

/**
 * Whether `next` starts where `prev` ends, on the same line: then the engine split one run of
 * text (a change of font or size, a kerned pair) and the two read as one, "cul" + "ture".
 */
function continues(prev: TextItemLike, next: TextItemLike): boolean {
  const a = geometryOf(prev);
  const b = geometryOf(next);
  if (!a || !b) return false;
  const scale = Math.hypot(a.t[0], a.t[1]);
  const size = Math.hypot(a.t[2], a.t[3]) || scale;
  if (!(scale > 0) || !(size > 0)) return false;
  const [dx, dy] = [a.t[0] / scale, a.t[1] / scale];
  const gapX = b.t[4] - (a.t[4] + dx * a.width);
  const gapY = b.t[5] - (a.t[5] + dy * a.width);
  const along = gapX * dx + gapY * dy;
  const across = gapY * dx - gapX * dy;
  // Footnote marks sit a third of a line up or down; a word gap is wider than a tenth of the size.
  return along >= -0.5 * size && along <= 0.1 * size && Math.abs(across) <= 0.6 * size;
}

const SPACE_AT_END = /\s$/u;
const SPACE_AT_START = /^\s/u;

/**
 * What goes between two items: a line break after an item that ends a line, nothing when either
 * side brings its own white space or the second continues the first, else one space.
 */
function separator(prev: TextItemLike & { str: string }, next: TextItemLike & { str: string }, lineEnded: boolean): string {
  if (lineEnded) return "\n";
  if (SPACE_AT_END.test(prev.str) || SPACE_AT_START.test(next.str)) return "";
  return continues(prev, next) ? "" : " ";
}

/** The page text of the engine's text items, in content order. */
export function pageTextOf(items: readonly unknown[]): PageText {
  const parts: string[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  let offset = 0;
  let prev: (TextItemLike & { str: string }) | null = null;
  let lineEnded = false;
  for (const raw of items) {
    const item = raw as TextItemLike;
    if (typeof item.str !== "string") continue;
    if (item.str.length > 0) {
      const current = item as TextItemLike & { str: string };
      if (prev) {
        const gap = separator(prev, current, lineEnded);
        parts.push(gap);
        offset += gap.length;
      }
      starts.push(offset);
      parts.push(current.str);
      offset += current.str.length;
      ends.push(offset);
      prev = current;
      lineEnded = false;
    }
    // Empty items often carry the line end of the item before them.
    if (item.hasEOL === true) lineEnded = true;
  }
  return { text: parts.join(""), starts: Int32Array.from(starts), ends: Int32Array.from(ends) };
}

// ---- searchable form ----------------------------------------------------------------------------
// Queries arrive composed (an input method writes "ư" as one character) while some PDFs carry
// decomposed letters ("u" + a combining horn) or ligatures ("ﬁ"); books break words at line ends
// with a hyphen. Search reads the text composed and rejoined; offsets found there are mapped back.

export interface ComposedText {
  readonly text: string;
  /**
   * Where the composed text differs from the original: quadruples (composed start, composed end,
   * original start, original end) in text order; elsewhere both advance together. Null when the
   * two are the same text.
   */
  readonly edits: Int32Array | null;
}

// Ligatures, presentation forms and odd spaces, which compatibility normalisation spells out.
const COMPATIBLE_CLASS = "\\u00a0\\u00b5\\u2000-\\u200a\\u202f\\u2126\\ufb00-\\ufdff\\ufe70-\\ufefe";
const COMPATIBLE = new RegExp(`[${COMPATIBLE_CLASS}]`, "u");
const LINE_END_HYPHEN = "[-\\u2010\\u00ad][ \\t]*\\n";
// Typographic quotes and dashes read as their plain forms, as in pdf.js's find for quotes; the
// pattern of a query takes either form. It also keeps most pages' text in one byte a letter.
const PLAIN_FORMS = "\\u2010-\\u2015\\u2018-\\u201f";
const PLAIN_QUOTE = /[\u2018-\u201b]/u;
const PLAIN_DOUBLE_QUOTE = /[\u201c-\u201f]/u;
// One alternative per kind of change; anything else is copied as it is.
const CHANGES = new RegExp(`${LINE_END_HYPHEN}|\\u00ad|\\P{M}\\p{M}+|\\p{M}+|[${COMPATIBLE_CLASS}]|[${PLAIN_FORMS}]+`, "gu");
const PLAIN_FORM = new RegExp(`^[${PLAIN_FORMS}]+$`, "u");

/** Quotes and dashes in their plain forms, one for one. */
const plainForms = (piece: string) =>
  [...piece].map((c) => (PLAIN_QUOTE.test(c) ? "'" : PLAIN_DOUBLE_QUOTE.test(c) ? '"' : "-")).join("");
const LOWER_BEFORE = /\p{Ll}\p{M}*$/u;
const UPPER_BEFORE = /\p{Lu}\p{M}*$/u;
const NON_SPACE_BEFORE = /\S$/u;
const LOWER_AFTER = /^\p{Ll}/u;
const LETTER_AFTER = /^\p{L}/u;

export const composePiece = (piece: string) => (COMPATIBLE.test(piece) ? piece.normalize("NFKC") : piece).normalize("NFC");

/**
 * What a hyphen at a line end becomes: inside a broken word ("Copy-" / "right", "be-" / "lieved")
 * hyphen and break go, as in pdftotext and pdf.js's find; after other text ("1990-" / "2004")
 * only the break goes; a soft hyphen always goes.
 */
function lineEndHyphen(text: string, at: number, length: number): string | null {
  const before = text.slice(Math.max(0, at - 8), at);
  const after = text.slice(at + length, at + length + 1);
  if (text[at] === "\u00ad") return "";
  if ((LOWER_BEFORE.test(before) && LOWER_AFTER.test(after)) || (UPPER_BEFORE.test(before) && LETTER_AFTER.test(after))) return "";
  return NON_SPACE_BEFORE.test(before) ? text[at] : null;
}

export function composeText(text: string): ComposedText {
  CHANGES.lastIndex = 0;
  if (!CHANGES.test(text)) return { text, edits: null };
  CHANGES.lastIndex = 0;
  const out: string[] = [];
  const edits: number[] = [];
  let copied = 0;
  let length = 0;
  let m: RegExpExecArray | null;
  while ((m = CHANGES.exec(text)) !== null) {
    const source = m[0];
    const piece = source.endsWith("\n")
      ? lineEndHyphen(text, m.index, source.length)
      : source === "\u00ad"
        ? ""
        : PLAIN_FORM.test(source)
          ? plainForms(source)
          : composePiece(source);
    if (piece === null || piece === source) continue;
    out.push(text.slice(copied, m.index));
    length += m.index - copied;
    edits.push(length, length + piece.length, m.index, m.index + source.length);
    out.push(piece);
    length += piece.length;
    copied = m.index + source.length;
  }
  if (edits.length === 0) return { text, edits: null };
  out.push(text.slice(copied));
  return { text: out.join(""), edits: Int32Array.from(edits) };
}

/** The last edit whose `field` (0: composed start, 2: original start) is at or before `offset`; -1 when none. */
function editAtOrBefore(edits: Int32Array, field: 0 | 2, offset: number): number {
  let lo = 0;
  let hi = edits.length / 4 - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (edits[mid * 4 + field] <= offset) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** The original offset where the composed character at `offset` begins; inside a spelled-out ligature, the ligature's. */
export function originalStart(composed: ComposedText, offset: number): number {
  const edits = composed.edits;
  if (!edits) return offset;
  const k = editAtOrBefore(edits, 0, offset);
  if (k < 0) return offset;
  const [, cEnd, sStart, sEnd] = edits.subarray(k * 4, k * 4 + 4);
  return offset < cEnd ? sStart : sEnd + offset - cEnd;
}

/** The original offset where the composed text up to `offset` (exclusive) ends; a dropped hyphen after it stays out. */
export function originalEnd(composed: ComposedText, offset: number): number {
  const edits = composed.edits;
  if (!edits || offset === 0) return offset;
  const k = editAtOrBefore(edits, 0, offset - 1);
  if (k < 0) return offset;
  const [, cEnd, , sEnd] = edits.subarray(k * 4, k * 4 + 4);
  return offset - 1 < cEnd ? sEnd : sEnd + offset - cEnd;
}

/** The composed offset of an original offset: a piece's start, or the end of the piece it falls inside. */
export function composedOffset(composed: ComposedText, offset: number): number {
  const edits = composed.edits;
  if (!edits) return offset;
  const k = editAtOrBefore(edits, 2, offset);
  if (k < 0) return offset;
  const [cStart, cEnd, sStart, sEnd] = edits.subarray(k * 4, k * 4 + 4);
  if (offset < sEnd) return offset === sStart ? cStart : cEnd;
  return cEnd + offset - sEnd;
}

/** Composed matches taken back to offsets of the original text. */
export function toOriginal(composed: ComposedText, matches: readonly TextMatch[]): TextMatch[] {
  if (!composed.edits) return matches as TextMatch[];
  return matches.map((m) => ({ start: originalStart(composed, m.start), end: originalEnd(composed, m.end) }));
}
