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
// A quote or dash of the query matches its typographic and its plain forms alike.
const FORMS = /['"\-\u2010-\u2015\u2018-\u201f]/gu;
const formsOf = (c: string) =>
  /['\u2018-\u201b]/u.test(c) ? "['\\u2018-\\u201b]" : /["\u201c-\u201f]/u.test(c) ? '["\\u201c-\\u201f]' : "[\\-\\u2010-\\u2015]";
// A letter, a number character or an underscore touching a match ends a whole word.
const NOT_AFTER_WORD = "(?<![\\p{L}\\p{N}_])";
const NOT_BEFORE_WORD = "(?![\\p{L}\\p{N}_])";

/** The pattern of a query: literal pieces, any run of white space between them; null for a blank query. */
export function buildPattern(query: string, options: MatchOptions): RegExp | null {
  const trimmed = query.normalize("NFC").trim();
  if (!trimmed) return null;
  let source = trimmed
    .split(/\s+/u)
    .map((piece) => piece.replace(META, "\\$&").replace(FORMS, formsOf))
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

// ---- snippets ----------------------------------------------------------------------------------

export const SNIPPET_BEFORE = 25;
export const SNIPPET_AFTER = 35;

/** The text around a match, white space collapsed, with "…" where it was cut. */
export function snippetOf(text: string, match: TextMatch): string {
  const from = Math.max(0, match.start - SNIPPET_BEFORE);
  const to = Math.min(text.length, match.end + SNIPPET_AFTER);
  const body = text.slice(from, to).replace(/\s+/gu, " ").trim();
  return (from > 0 ? "…" : "") + body + (to < text.length ? "…" : "");
}
