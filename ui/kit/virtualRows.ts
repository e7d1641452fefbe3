// Row geometry of a long list that keeps only the rows near its visible part: offsets from the
// rows' heights, the rows a scroll window meets, and where to scroll to bring a row into view.

export interface RowLayout {
  /** Top of each row, in list pixels. */
  readonly tops: readonly number[];
  readonly heights: readonly number[];
  /** Height of the whole list, padding included. */
  readonly height: number;
}

/** Stacks rows of the given heights with `gap` between them and `padding` above and below. */
export function stackRows(heights: readonly number[], gap: number, padding: number): RowLayout {
  const tops: number[] = [];
  let y = padding;
  heights.forEach((h, i) => {
    if (i > 0) y += gap;
    tops.push(y);
    y += h;
  });
  return { tops, heights, height: y + padding };
}

/** Index range [first, end) of the rows that meet [top - margin, top + height + margin]. */
export function rowsInWindow(rows: RowLayout, top: number, height: number, margin: number): [number, number] {
  const from = top - margin;
  const to = top + height + margin;
  const { tops, heights } = rows;
  // Rows are stacked, so their bottoms ascend: bisect for the first one that reaches the window.
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] + heights[mid] < from) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  while (end < tops.length && tops[end] <= to) end++;
  return [lo, end];
}

/** The scroll position that shows row `index` by its nearest edge; the same one when it shows. */
export function scrollToRow(rows: RowLayout, index: number, scrollTop: number, viewHeight: number): number {
  const top = rows.tops[index];
  if (top === undefined) return scrollTop;
  const bottom = top + rows.heights[index];
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return bottom - viewHeight;
  return scrollTop;
}
