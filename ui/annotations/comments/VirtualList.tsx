// A scrolling list that draws only the rows near the visible part; rows measure themselves, so
// cards of any height work and a document with thousands of comments stays quick.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";

const OVERSCAN = 400;

export function VirtualList<T>(props: {
  rows: readonly T[];
  rowKey: (row: T) => string;
  estimate: (row: T) => number;
  render: (row: T) => ReactNode;
  className?: string;
  /** Scrolled into view when it changes. */
  focusKey?: string | null;
}) {
  const { rows, rowKey, estimate, render } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [version, setVersion] = useState(0);
  const [view, setView] = useState({ top: 0, height: 800 });

  const offsets = useMemo(() => {
    const out = new Float64Array(rows.length + 1);
    for (let i = 0; i < rows.length; i++) out[i + 1] = out[i] + (heights.current.get(rowKey(rows[i])) ?? estimate(rows[i]));
    return out;
    // `version` counts measurements that changed a height.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, version, rowKey, estimate]);

  const observer = useMemo(
    () =>
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((list) => {
            let changed = false;
            for (const e of list) {
              const key = (e.target as HTMLElement).dataset.vkey;
              const h = (e.target as HTMLElement).offsetHeight;
              if (key && heights.current.get(key) !== h) {
                heights.current.set(key, h);
                changed = true;
              }
            }
            if (changed) setVersion((v) => v + 1);
          }),
    [],
  );
  useEffect(() => () => observer?.disconnect(), [observer]);

  const measure = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el || !observer) return;
      observer.observe(el);
      return () => observer.unobserve(el);
    },
    [observer],
  );

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const update = () => setView({ top: el.scrollTop, height: el.clientHeight || 800 });
    update();
    el.addEventListener("scroll", update, { passive: true });
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    ro?.observe(el);
    return () => {
      el.removeEventListener("scroll", update);
      ro?.disconnect();
    };
  }, []);

  useEffect(() => {
    if (!props.focusKey || !scroller.current) return;
    const index = rows.findIndex((r) => rowKey(r) === props.focusKey);
    if (index < 0) return;
    const el = scroller.current;
    const top = offsets[index];
    const bottom = offsets[index + 1];
    if (top < el.scrollTop) el.scrollTop = top;
    else if (bottom > el.scrollTop + el.clientHeight) el.scrollTop = bottom - el.clientHeight;
    // Only a new focus scrolls, not every change of the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.focusKey]);

  // The first row ending below the top of the drawn band, and the last starting above its bottom.
  const from = view.top - OVERSCAN;
  const to = view.top + view.height + OVERSCAN;
  let first = 0;
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= from) lo = mid + 1;
    else hi = mid;
  }
  first = lo;
  let last = first;
  while (last < rows.length && offsets[last] < to) last++;

  return (
    <div ref={scroller} className={props.className} style={{ overflowY: "auto", position: "relative" }}>
      <div style={{ height: offsets[rows.length], position: "relative" }}>
        {rows.slice(first, last).map((row, i) => {
          const key = rowKey(row);
          return (
            <div key={key} data-vkey={key} ref={measure} style={{ position: "absolute", top: offsets[first + i], left: 0, right: 0 }}>
              {render(row)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
