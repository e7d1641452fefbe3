// Which parts of which text-layer spans a page's matches cover: plain data, no DOM.
import type { SearchablePage } from "./pageTextCache";
import { composeText, originalEnd, originalStart, composedOffset, pageTextOf, toOriginal, type ComposedText } from "./pageText";
import { findMatches } from "./searchPattern";

export interface MarkPiece {
  /** Offsets inside the span's text. */
  readonly start: number;
  readonly end: number;
  /** The match's number on the page, from 0. */
  readonly match: number;
}

/** Pieces per span index, each span's pieces in text order. */
export type HighlightPlan = Map<number, MarkPiece[]>;

/** A text-layer span: its text, and whether a line ends after it (the layer puts a break there). */
export interface SpanText {
  readonly text: string;
  readonly lineEnd?: boolean;
}

/** An item's text and its span's text when the engine spelled them differently ("ﬁ" and "fi"). */
interface Respelled {
  readonly item: ComposedText;
  readonly span: ComposedText;
}

interface Joined {
  readonly starts: Int32Array;
  readonly ends: Int32Array;
  readonly composed: ComposedText;
  /** The span showing each joined item, -1 for an item the layer left out. */
  readonly spanOf: Int32Array;
  readonly respelled: Map<number, Respelled>;
}

/**
 * The layer leaves out items too small to show, so its spans are a subsequence of the page's
 * items; the layer's text may spell ligatures out where search keeps them. Numbering matches over
 * the page's full text keeps them in step with the listed hits; null when the spans cannot be
 * lined up with that text.
 */
function alignWithPage(spans: readonly SpanText[], page: SearchablePage): Joined | null {
  const { text, starts, ends } = page;
  const spanOf = new Int32Array(starts.length).fill(-1);
  const respelled = new Map<number, Respelled>();
  let span = 0;
  for (let item = 0; item < starts.length && span < spans.length; item++) {
    const s = spans[span].text;
    const own = text.slice(starts[item], ends[item]);
    if (own === s) {
      spanOf[item] = span++;
      continue;
    }
    const [a, b] = [composeText(own), composeText(s)];
    if (a.text === b.text) {
      respelled.set(span, { item: a, span: b });
      spanOf[item] = span++;
    }
  }
  return span === spans.length ? { starts, ends, composed: page.composed, spanOf, respelled } : null;
}

/** The spans alone, joined like items whose positions are unknown. */
function joinSpans(spans: readonly SpanText[]): Joined {
  const page = pageTextOf(spans.map((s) => ({ str: s.text, hasEOL: s.lineEnd === true })));
  const spanOf = Int32Array.from(spans.flatMap((s, i) => (s.text.length > 0 ? [i] : [])));
  return { starts: page.starts, ends: page.ends, composed: composeText(page.text), spanOf, respelled: new Map() };
}

/** The last item starting at or before `offset`. */
function itemAt(starts: Int32Array, offset: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The pieces of the spans that the matches of `pattern` cover; a match over several spans keeps one number. */
export function planHighlights(spans: readonly SpanText[], pattern: RegExp, page?: SearchablePage | null): HighlightPlan {
  const plan: HighlightPlan = new Map();
  if (spans.length === 0) return plan;
  const joined = (page && alignWithPage(spans, page)) || joinSpans(spans);
  const { starts, ends, spanOf, respelled } = joined;
  if (starts.length === 0) return plan;
  const matches = toOriginal(joined.composed, findMatches(joined.composed.text, pattern));
  matches.forEach((m, match) => {
    for (let item = itemAt(starts, m.start); item < starts.length && starts[item] < m.end; item++) {
      let start = Math.max(m.start, starts[item]) - starts[item];
      let end = Math.min(m.end, ends[item]) - starts[item];
      const span = spanOf[item];
      if (end <= start || span < 0) continue;
      const spelling = respelled.get(span);
      if (spelling) {
        start = originalStart(spelling.span, composedOffset(spelling.item, start));
        end = originalEnd(spelling.span, composedOffset(spelling.item, end));
        if (end <= start) continue;
      }
      const pieces = plan.get(span) ?? [];
      pieces.push({ start, end, match });
      plan.set(span, pieces);
    }
  });
  return plan;
}
