// Page-view geometry: zoom steps, spreads, page boxes, fit scale and scroll rules.
// Pure functions over plain values; screen pixels unless a name says points.
import type { Layout, PageSize, ViewSettings, ZoomMode } from "../document/documentRecord";
import { PX_PER_POINT, type PageBox } from "../document/pageOverlays";

export { PX_PER_POINT, type PageBox };

export const MIN_SCALE = 0.1;
export const MAX_SCALE = 8;
export const ZOOM_STEPS: readonly number[] = [
  0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5, 6.4, 8,
];

export const PANE_PADDING = 24;
export const SPREAD_GAP = 16;
export const PAGE_GAP = 8;
/** A page scrolled to sits this far below the top of the pane (half the padding). */
export const SCROLL_TO_OFFSET = 12;
/** Where the current page is read: this share of the pane height below the scroll position. */
export const READING_LINE = 0.3;

const DEFAULT_PAGE: PageSize = { width: 612, height: 792 };

export function clampScale(scale: number): number {
  if (!Number.isFinite(scale)) return 1;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

export function clampPage(page: number, pageCount: number): number {
  const rounded = Math.round(Number.isFinite(page) ? page : 1);
  return Math.min(Math.max(1, pageCount), Math.max(1, rounded));
}

export function nextZoomStep(scale: number): number {
  return ZOOM_STEPS.find((step) => step > scale + 0.001) ?? MAX_SCALE;
}

export function previousZoomStep(scale: number): number {
  let found = MIN_SCALE;
  for (const step of ZOOM_STEPS) if (step < scale - 0.001) found = step;
  return found;
}

export function isContinuous(layout: Layout): boolean {
  return layout === "continuous" || layout === "continuousFacing";
}

export function isFacing(layout: Layout): boolean {
  return layout === "facing" || layout === "continuousFacing";
}

export function buildSpreads(pageCount: number, layout: Layout, coverPage: boolean, reverse: boolean): number[][] {
  const pages = Array.from({ length: Math.max(0, pageCount) }, (_, i) => i + 1);
  if (reverse) pages.reverse();
  if (!isFacing(layout)) return pages.map((p) => [p]);
  const spreads: number[][] = [];
  let i = 0;
  if (coverPage && pages.length > 0) spreads.push([pages[i++]]);
  for (; i < pages.length; i += 2) spreads.push(pages.slice(i, i + 2));
  return spreads;
}

/** Index of the first spread holding `page`, else 0. */
export function spreadIndexOf(spreads: readonly (readonly number[])[], page: number): number {
  const index = spreads.findIndex((s) => s.includes(page));
  return index < 0 ? 0 : index;
}

/** The page's box at zoom `scale`, in screen pixels. */
export function pageBoxSize(pageSizes: readonly PageSize[], page: number, rotation: number, scale: number): PageSize {
  const size = pageSizes[page - 1] ?? DEFAULT_PAGE;
  const turned = rotation % 180 !== 0;
  const k = scale * PX_PER_POINT;
  return turned ? { width: size.height * k, height: size.width * k } : { width: size.width * k, height: size.height * k };
}


export interface PaneLayout {
  readonly spreads: readonly (readonly number[])[];
  /** The spreads laid out: every spread in continuous layouts, the current one in paged layouts. */
  readonly boxes: readonly PageBox[];
  readonly width: number;
  readonly height: number;
}

export interface PaneLayoutInput {
  readonly pageCount: number;
  readonly pageSizes: readonly PageSize[];
  readonly scale: number;
  readonly rotation: number;
  readonly view: Pick<ViewSettings, "layout" | "coverPage" | "reverse">;
  /** The pane's page; chooses the shown spread in paged layouts. */
  readonly page: number;
  /** Visible width of the pane, so narrow spreads can be centred. */
  readonly paneWidth: number;
}

export function layoutPane(input: PaneLayoutInput): PaneLayout {
  const { layout, coverPage, reverse } = input.view;
  const spreads = buildSpreads(input.pageCount, layout, coverPage, reverse);
  const shown = isContinuous(layout) ? spreads : spreads.length ? [spreads[spreadIndexOf(spreads, input.page)]] : [];
  const sized = shown.map((spread) => {
    const sizes = spread.map((p) => pageBoxSize(input.pageSizes, p, input.rotation, input.scale));
    const width = sizes.reduce((sum, s) => sum + s.width, 0) + PAGE_GAP * (spread.length - 1);
    const height = Math.max(0, ...sizes.map((s) => s.height));
    return { spread, sizes, width, height };
  });
  const widest = Math.max(0, ...sized.map((s) => s.width));
  const width = Math.max(input.paneWidth, widest + 2 * PANE_PADDING);
  const boxes: PageBox[] = [];
  let y = PANE_PADDING;
  sized.forEach((s, index) => {
    if (index > 0) y += SPREAD_GAP;
    let x = (width - s.width) / 2;
    s.spread.forEach((page, i) => {
      boxes.push({ page, x, y, width: s.sizes[i].width, height: s.sizes[i].height });
      x += s.sizes[i].width + PAGE_GAP;
    });
    y += s.height;
  });
  return { spreads, boxes, width, height: y + PANE_PADDING };
}

/** Scale that fits the current spread into the pane; null for "custom" or an unknown pane size. */
export function fitScale(
  mode: ZoomMode,
  spread: readonly number[],
  facing: boolean,
  pageSizes: readonly PageSize[],
  rotation: number,
  paneWidth: number,
  paneHeight: number,
): number | null {
  if (mode === "custom" || !(paneWidth > 0) || spread.length === 0) return null;
  // A lone page of a facing spread reserves room for two, so the zoom does not jump at the cover.
  const pages = facing && spread.length === 1 ? [spread[0], spread[0]] : spread;
  const sizes = pages.map((p) => pageBoxSize(pageSizes, p, rotation, 1));
  const w = sizes.reduce((sum, s) => sum + s.width, 0);
  const h = Math.max(...sizes.map((s) => s.height));
  const margin = mode === "fitVisible" ? 4 : 24;
  const gaps = (pages.length - 1) * PAGE_GAP;
  const widthScale = (paneWidth - 2 * margin - gaps) / w;
  const heightScale = (paneHeight - 2 * margin) / h;
  return clampScale(mode === "fitPage" ? Math.min(widthScale, heightScale) : widthScale);
}

export interface Anchor {
  readonly page: number;
  /** How far down the page the point SCROLL_TO_OFFSET below the pane top lies (0 = top edge). */
  readonly fraction: number;
}

/** The page under the reading line and the anchor at the scroll position (continuous layouts). */
export function readingPosition(boxes: readonly PageBox[], scrollTop: number, paneHeight: number): Anchor | null {
  if (boxes.length === 0) return null;
  const line = scrollTop + READING_LINE * paneHeight;
  let taken = boxes[0];
  let lastTop = -Infinity;
  for (const box of boxes) {
    // Only the first page of a row counts, so the left page of a facing spread wins.
    if (!(box.y > lastTop + 1)) continue;
    lastTop = box.y;
    if (box.y <= line) taken = box;
    else break;
  }
  return { page: taken.page, fraction: anchorFraction(taken, scrollTop) };
}

/** Pages drawn above and below the visible part of a continuous pane. */
export const RENDER_MARGIN = 1200;

/** The scroll area seen through the pane, in content pixels. */
export interface PaneView {
  readonly top: number;
  readonly left: number;
  readonly width: number;
  readonly height: number;
}

/** Pages whose boxes meet the pane's view extended by RENDER_MARGIN above and below, ascending. */
export function pagesInZone(boxes: readonly PageBox[], view: PaneView): number[] {
  const top = view.top - RENDER_MARGIN;
  const bottom = view.top + view.height + RENDER_MARGIN;
  const right = view.left + view.width;
  const pages: number[] = [];
  for (const b of boxes) {
    if (b.y + b.height >= top && b.y <= bottom && b.x <= right && b.x + b.width >= view.left) pages.push(b.page);
  }
  return pages.sort((a, b) => a - b);
}

export function anchorFraction(box: PageBox, scrollTop: number): number {
  return box.height > 0 ? Math.max(0, (scrollTop + SCROLL_TO_OFFSET - box.y) / box.height) : 0;
}

/** Scroll position that puts the anchor back at its place below the pane top. */
export function anchorScrollTop(box: PageBox, fraction: number): number {
  return box.y - SCROLL_TO_OFFSET + fraction * box.height;
}

export interface PagePoint {
  readonly page: number;
  readonly fx: number;
  readonly fy: number;
}

/** The page nearest a point of the scroll content, with the point's fractions inside its box. */
export function pagePointAt(boxes: readonly PageBox[], x: number, y: number): PagePoint | null {
  let best: PageBox | null = null;
  let bestDistance = Infinity;
  for (const box of boxes) {
    const dx = Math.max(box.x - x, 0, x - (box.x + box.width));
    const dy = Math.max(box.y - y, 0, y - (box.y + box.height));
    const distance = Math.hypot(dx, dy);
    if (distance < bestDistance) {
      best = box;
      bestDistance = distance;
      if (distance === 0) break;
    }
  }
  if (!best) return null;
  return {
    page: best.page,
    fx: best.width > 0 ? (x - best.x) / best.width : 0,
    fy: best.height > 0 ? (y - best.y) / best.height : 0,
  };
}

/** Scroll position that puts a page point in the middle of the pane both ways. */
export function centreOn(box: PageBox, fx: number, fy: number, paneWidth: number, paneHeight: number) {
  return {
    left: box.x + fx * box.width - paneWidth / 2,
    top: box.y + fy * box.height - paneHeight / 2,
  };
}

/** Auto-scroll speed in pixels per second for a speed setting of 1..10. */
export function autoScrollPixelsPerSecond(speed: number): number {
  return 12 * speed + 3 * speed * speed;
}

/** One auto-scroll frame: the whole pixels to move now and the fraction kept for later. */
export function autoScrollStep(carried: number, elapsedMs: number, speed: number): { pixels: number; carried: number } {
  const total = carried + (autoScrollPixelsPerSecond(speed) * Math.max(0, elapsedMs)) / 1000;
  const pixels = Math.floor(total);
  return { pixels, carried: total - pixels };
}

/** Minimum time between two wheel page turns in paged layouts. */
export const WHEEL_TURN_MS = 350;

/** Whether a wheel turn in a paged layout turns the spread: +1, -1 or 0. */
export function wheelTurn(
  deltaY: number,
  scroll: { top: number; height: number; clientHeight: number },
  now: number,
  lastTurn: number,
): 1 | -1 | 0 {
  if (now - lastTurn < WHEEL_TURN_MS) return 0;
  if (deltaY > 0 && scroll.top + scroll.clientHeight >= scroll.height - 2) return 1;
  if (deltaY < 0 && scroll.top <= 0) return -1;
  return 0;
}
