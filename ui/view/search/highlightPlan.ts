// Which parts of which text-layer spans a page's matches cover: plain data, no DOM.
import type { SearchablePage } from "./pageTextCache";
import { composeText, findComposedMatches } from "./searchPattern";

export interface MarkPiece {
  /** Offsets inside the span's text. */
  readonly start: number;
  readonly end: number;
  /** The match's number on the page, from 0. */
  readonly match: number;
}

/** Pieces per span index, each span's pieces in text order. */
export type HighlightPlan = Map<number, MarkPiece[]>;

interface Joined {
  readonly text: string;
  readonly starts: Int32Array;
  readonly composed: SearchablePage["composed"];
  /** The span showing each joined item, -1 for an item the layer left out. */
  readonly spanOf: Int32Array;
}

/**
 * The layer leaves out items too small to show, so its spans are a subsequence of the page's
 * items. Numbering matches over the page's full text keeps them in step with the listed hits;
 * null when the spans cannot be lined up with that text.
 */
function alignWithPage(spanTexts: readonly string[], page: SearchablePage): Joined | null {
  const { text, starts } = page;
  const spanOf = new Int32Array(starts.length).fill(-1);
  let span = 0;
  for (let item = 0; item < starts.length && span < spanTexts.length; item++) {
    const end = item + 1 < starts.length ? starts[item + 1] - 1 : text.length;
    const s = spanTexts[span];
    if (s.length === end - starts[item] && text.startsWith(s, starts[item])) spanOf[item] = span++;
  }
  return span === spanTexts.length ? { text, starts, composed: page.composed, spanOf } : null;
}

function joinSpans(spanTexts: readonly string[]): Joined {
  const starts = new Int32Array(spanTexts.length);
  let offset = 0;
  spanTexts.forEach((s, i) => {
    starts[i] = offset;
    offset += s.length + 1;
  });
  const text = spanTexts.join(" ");
  return { text, starts, composed: composeText(text), spanOf: Int32Array.from(spanTexts.keys()) };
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
export function planHighlights(spanTexts: readonly string[], pattern: RegExp, page?: SearchablePage | null): HighlightPlan {
  const plan: HighlightPlan = new Map();
  if (spanTexts.length === 0) return plan;
  const joined = (page && alignWithPage(spanTexts, page)) || joinSpans(spanTexts);
  const { text, starts, spanOf } = joined;
  findComposedMatches(joined.composed, pattern).forEach((m, match) => {
    for (let item = itemAt(starts, m.start); item < starts.length && starts[item] < m.end; item++) {
      const itemEnd = item + 1 < starts.length ? starts[item + 1] - 1 : text.length;
      const start = Math.max(m.start, starts[item]);
      const end = Math.min(m.end, itemEnd);
      const span = spanOf[item];
      if (end <= start || span < 0) continue;
      const pieces = plan.get(span) ?? [];
      pieces.push({ start: start - starts[item], end: end - starts[item], match });
      plan.set(span, pieces);
    }
  });
  return plan;
}
