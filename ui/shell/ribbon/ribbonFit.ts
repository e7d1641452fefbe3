// Fitting the ribbon body to its box, decided from measured widths so one pass settles (no oscillation).

export interface GroupWidths {
  /** Large buttons in the group; groups without them are never compacted. */
  readonly large: number;
  /** Width with no marks, with the narrow mark, and narrow plus compact. */
  readonly normal: number;
  readonly narrow: number;
  readonly compact: number;
}

export interface FitInput {
  /** The visible width of the body's box. */
  readonly box: number;
  readonly groups: readonly GroupWidths[];
  /** Width of everything in the body besides the groups (gaps, padding), plain and narrow. */
  readonly chrome: { readonly normal: number; readonly narrow: number };
}

export interface FitDecision {
  readonly narrow: boolean;
  /** Group indexes to compact, in the order they were compacted. */
  readonly compacted: readonly number[];
  /** The body is still wider than its box: scroll arrows are needed. */
  readonly overflow: boolean;
}

const SLACK = 1;

export function fitRibbon({ box, groups, chrome }: FitInput): FitDecision {
  const plain = chrome.normal + groups.reduce((sum, g) => sum + g.normal, 0);
  if (plain - box <= SLACK) return { narrow: false, compacted: [], overflow: false };

  const compact = new Set<number>();
  const width = () => chrome.narrow + groups.reduce((sum, g, i) => sum + (compact.has(i) ? g.compact : g.narrow), 0);
  const overflows = () => width() - box > SLACK;

  // More large buttons first; among equals the rightmost first.
  const order = groups
    .map((g, i) => ({ i, large: g.large }))
    .filter((g) => g.large > 0)
    .sort((a, b) => b.large - a.large || b.i - a.i)
    .map((g) => g.i);
  const compacted: number[] = [];
  for (const i of order) {
    if (!overflows()) break;
    compact.add(i);
    compacted.push(i);
  }
  // Undo compactions that later ones made unnecessary, newest first.
  for (const i of [...compacted].reverse()) {
    compact.delete(i);
    if (overflows()) compact.add(i);
  }
  return { narrow: true, compacted: compacted.filter((i) => compact.has(i)), overflow: overflows() };
}

export interface ScrollArrows {
  readonly left: boolean;
  readonly right: boolean;
}

export function scrollArrows(scrollLeft: number, scrollWidth: number, clientWidth: number): ScrollArrows {
  return { left: scrollLeft > SLACK, right: scrollWidth - clientWidth - scrollLeft > SLACK };
}

/** How far one press of a scroll arrow moves the body. */
export function arrowStep(clientWidth: number): number {
  return Math.max(160, clientWidth * 0.6);
}
