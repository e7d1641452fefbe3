// Geometry of the text-flow view: section order, text size, the current page and section moves.
import type { ContentMode } from "../../document/documentRecord";

/** Sections start to load this far outside the visible area. */
export const LOAD_MARGIN = "1500px 0px";
/** A section's height until its text is known. */
export const SECTION_MIN_HEIGHT = 400;
/** A section scrolled to starts this far below the top. */
export const SECTION_OFFSET = 12;
/** The current page is read at this share of the view height. */
export const READING_LINE = 0.3;
export const LINE_PIXELS = 60;

export function sectionOrder(pageCount: number, reverse: boolean): number[] {
  const pages = Array.from({ length: pageCount }, (_, i) => i + 1);
  return reverse ? pages.reverse() : pages;
}

/** Text size in pixels; the zoom changes it. */
export function flowFontSize(mode: Exclude<ContentMode, "page">, scale: number): number {
  return mode === "reflow" ? Math.max(15, Math.round(10 + 6 * scale)) : Math.max(13, Math.round(8 + 4 * scale));
}

export interface SectionTop {
  readonly page: number;
  readonly top: number;
}

/** The last listed section whose top is at or above the reading line, else the first listed page. */
export function pageAtReadingLine(sections: readonly SectionTop[], scrollTop: number, viewHeight: number): number | null {
  if (sections.length === 0) return null;
  const line = scrollTop + READING_LINE * viewHeight;
  let page = sections[0].page;
  for (const s of sections) if (s.top <= line) page = s.page;
  return page;
}

/** The page `distance` sections after `page` in the listed order, or null past either end. */
export function sectionAfter(order: readonly number[], page: number, distance: number): number | null {
  const index = order.indexOf(page);
  if (index < 0) return null;
  return order[index + distance] ?? null;
}
