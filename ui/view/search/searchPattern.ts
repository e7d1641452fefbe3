// Search patterns and matching over plain text: no engine, no DOM.

export interface MatchOptions {
  readonly matchCase: boolean;
  readonly wholeWords: boolean;
}

export interface SearchOptions extends MatchOptions {
  readonly allDocs: boolean;
}

export interface TextMatch {
  readonly start: number;
  readonly end: number;
}

const META = /[.*+?^${}()|[\]\\]/g;
// A letter, a number character or an underscore touching a match ends a whole word.
const NOT_AFTER_WORD = "(?<![\\p{L}\\p{N}_])";
const NOT_BEFORE_WORD = "(?![\\p{L}\\p{N}_])";

/** The pattern of a query: literal pieces, any run of white space between them; null for a blank query. */
export function buildPattern(query: string, options: MatchOptions): RegExp | null {
  const trimmed = query.normalize("NFC").trim();
  if (!trimmed) return null;
  let source = trimmed
    .split(/\s+/u)
    .map((piece) => piece.replace(META, "\\$&"))
    .join("\\s+");
  if (options.wholeWords) source = NOT_AFTER_WORD + source + NOT_BEFORE_WORD;
  return new RegExp(source, options.matchCase ? "gu" : "giu");
}

/** Successive matches from the start; a zero-length match is skipped one character on. */
export function findMatches(text: string, pattern: RegExp): TextMatch[] {
  const matches: TextMatch[] = [];
  const re = pattern.global ? pattern : new RegExp(pattern.source, pattern.flags + "g");
  re.lastIndex = 0;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text)) !== null) {
    if (m[0].length === 0) {
      re.lastIndex = m.index + 1;
      continue;
    }
    matches.push({ start: m.index, end: m.index + m[0].length });
  }
  return matches;
}

// ---- composed text ----------------------------------------------------------------------------
// Queries arrive composed (an input method writes "ư" as one character) while some PDFs carry
// decomposed letters ("u" + a combining horn). Text is composed before matching, and the offsets
// found are mapped back to the original text.

export interface ComposedText {
  readonly text: string;
  /** Offset in the original text of each offset of `text` (length + 1 entries); null when unchanged. */
  readonly toOriginal: Int32Array | null;
}

const COMBINING = /\p{M}/u;
// Ligatures, presentation forms and odd spaces, which compatibility normalisation spells out.
const COMPATIBLE = /[\u00a0\u00b5\u2000-\u200a\u202f\u2126\ufb00-\ufdff\ufe70-\ufefe]/u;

const composePiece = (piece: string) => (COMPATIBLE.test(piece) ? piece.normalize("NFKC") : piece).normalize("NFC");

export function composeText(text: string): ComposedText {
  if (!COMBINING.test(text) && !COMPATIBLE.test(text)) return { text, toOriginal: null };
  const composed = composePiece(text);
  if (composed === text) return { text, toOriginal: null };
  // Compose cluster by cluster (a base and its marks), so each piece maps to its source.
  const pieces: string[] = [];
  const map: number[] = [];
  const cluster = /\P{M}\p{M}*|\p{M}+/gsu;
  let m: RegExpExecArray | null;
  while ((m = cluster.exec(text)) !== null) {
    const piece = composePiece(m[0]);
    for (let i = 0; i < piece.length; i++) map.push(i === 0 ? m.index : m.index + m[0].length);
    pieces.push(piece);
  }
  map.push(text.length);
  return { text: pieces.join(""), toOriginal: Int32Array.from(map) };
}

/** Matches with offsets into the original text, found in its composed form. */
export function findComposedMatches(composed: ComposedText, pattern: RegExp): TextMatch[] {
  const found = findMatches(composed.text, pattern);
  const map = composed.toOriginal;
  if (!map) return found;
  return found.map((m) => ({ start: map[m.start], end: map[m.end] }));
}

// ---- page text and snippets -------------------------------------------------------------------

export interface PageText {
  /** The non-empty item texts joined with one space. */
  readonly text: string;
  /** Start offset of each joined item in `text`. */
  readonly starts: Int32Array;
}

/** The page text of the engine's text items: non-empty texts, one space between items. */
export function pageTextOf(items: readonly unknown[]): PageText {
  const parts: string[] = [];
  const starts: number[] = [];
  let offset = 0;
  for (const item of items) {
    const str = (item as { str?: unknown }).str;
    if (typeof str !== "string" || str.length === 0) continue;
    if (parts.length > 0) offset += 1;
    starts.push(offset);
    parts.push(str);
    offset += str.length;
  }
  return { text: parts.join(" "), starts: Int32Array.from(starts) };
}

export const SNIPPET_BEFORE = 25;
export const SNIPPET_AFTER = 35;

/** The text around a match, white space collapsed, with "…" where it was cut. */
export function snippetOf(text: string, match: TextMatch): string {
  const from = Math.max(0, match.start - SNIPPET_BEFORE);
  const to = Math.min(text.length, match.end + SNIPPET_AFTER);
  const body = text.slice(from, to).replace(/\s+/gu, " ").trim();
  return (from > 0 ? "…" : "") + body + (to < text.length ? "…" : "");
}
