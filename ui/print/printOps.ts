// The print dialog's arithmetic: which pages, in which sheet order, where each lands on the
// sheet and at what raster scale. Pure functions over plain records.
import type { PageLayout, PaperInfo, PrintSettings } from "../document/bridge";
import { parsePageRange } from "../document/pageRange";
import type { Sizing, Subset } from "./printSettings";

export type RangeChoice = "all" | "current" | "pages";

/** Pages in printing order, or null when the range text does not name any. */
export function selectPages(
  range: RangeChoice,
  text: string,
  subset: Subset,
  reverse: boolean,
  pageCount: number,
  currentPage: number,
): number[] | null {
  let pages: number[] | null;
  if (range === "all") pages = Array.from({ length: pageCount }, (_, i) => i + 1);
  else if (range === "current") pages = [currentPage];
  else pages = text.trim() === "" ? null : parsePageRange(text, pageCount);
  if (!pages) return null;
  if (subset === "odd") pages = pages.filter((p) => p % 2 === 1);
  if (subset === "even") pages = pages.filter((p) => p % 2 === 0);
  return reverse ? pages.reverse() : pages;
}

/** The range error shows for a non-blank text that does not parse. */
export function rangeInvalid(range: RangeChoice, text: string, pageCount: number): boolean {
  return range === "pages" && text.trim() !== "" && parsePageRange(text, pageCount) === null;
}

export const BLANK = 0;

/**
 * The sheet sides to send. When the printer makes the copies itself this is the page list;
 * otherwise the copies are laid out here, each collated copy of a two-sided job starting on a
 * fresh sheet (a blank side after an odd count, but not after the last copy).
 */
export function sheetSequence(pages: readonly number[], copies: number, collate: boolean, duplex: number, driverCopies: boolean): number[] {
  if (driverCopies || copies <= 1) return [...pages];
  const out: number[] = [];
  if (collate) {
    for (let c = 0; c < copies; c++) {
      out.push(...pages);
      if (duplex !== 1 && pages.length % 2 === 1 && c < copies - 1) out.push(BLANK);
    }
  } else {
    for (const p of pages) for (let c = 0; c < copies; c++) out.push(p);
  }
  return out;
}

const mmToPx = (mm: number) => Math.round((mm / 25.4) * 600);

/** A 600 dpi sheet with 5 mm margins, until the printer says better. */
export function fallbackLayout(paper: PaperInfo | null, orientation: 1 | 2): PageLayout {
  let w = paper?.widthMm ?? 210;
  let h = paper?.heightMm ?? 297;
  if ((orientation === 2) !== (w > h)) [w, h] = [h, w];
  const physW = mmToPx(w);
  const physH = mmToPx(h);
  const margin = mmToPx(5);
  return { dpiX: 600, dpiY: 600, physW, physH, offX: margin, offY: margin, printW: physW - 2 * margin, printH: physH - 2 * margin };
}

export const usableLayout = (l: PageLayout | null | undefined): l is PageLayout => !!l && l.physW > 0 && l.printW > 0;

export interface Placement {
  /** Turned a quarter to match the printable area. */
  readonly rotate: boolean;
  /** Page size in points as it lands, after the turn. */
  readonly a: number;
  readonly o: number;
  readonly scale: number;
  /** Destination in device pixels, relative to the printable area. */
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

/** Where a page of w × h points (at its displayed rotation) lands in the printable area. */
export function placePage(layout: PageLayout, w: number, h: number, sizing: Sizing, customScale: number, autoRotate: boolean): Placement {
  const rotate = autoRotate && w !== h && w > h !== layout.printW > layout.printH;
  const [a, o] = rotate ? [h, w] : [w, h];
  const s = (a * layout.dpiX) / 72;
  const c = (o * layout.dpiY) / 72;
  const fit = Math.min(layout.printW / s, layout.printH / c);
  const scale =
    sizing === "fit" ? fit : sizing === "shrink" ? Math.min(1, fit) : sizing === "custom" ? Math.max(1, customScale || 100) / 100 : 1;
  const d = s * scale;
  const f = c * scale;
  const x = autoRotate ? (layout.printW - d) / 2 : 0;
  const y = autoRotate ? (layout.printH - f) / 2 : 0;
  return { rotate, a, o, scale, x, y, w: d, h: f };
}

/** The rotation a page is rendered with: its own, the view's and the placement's turn. */
export function renderRotation(pageRotation: number, viewRotation: number, rotate: boolean): number {
  return ((((pageRotation + viewRotation + (rotate ? 90 : 0)) % 360) + 360) % 360);
}

export const MAX_RASTER_PIXELS = 48_000_000;

/** What to render of a placed page: a part of its raster, and where that part lands. */
export interface RasterPlan {
  /** Render scale, raster pixels per point. */
  readonly k: number;
  /** The part of the full raster to render, in raster pixels. */
  readonly cropX: number;
  readonly cropY: number;
  readonly width: number;
  readonly height: number;
  /** Its destination in device pixels, relative to the printable area. */
  readonly dest: { x: number; y: number; w: number; h: number };
}

/**
 * Only the part of the page that lands in the printable area is rasterized, so a large custom
 * scale keeps the chosen resolution; the pixel cap then applies to that part alone. Null when
 * nothing of the page lands on paper.
 */
export function planRaster(layout: PageLayout, p: Placement, resolution: number): RasterPlan | null {
  const left = Math.max(0, p.x);
  const top = Math.max(0, p.y);
  const right = Math.min(layout.printW, p.x + p.w);
  const bottom = Math.min(layout.printH, p.y + p.h);
  if (right <= left || bottom <= top) return null;
  // Device pixels per raster pixel at the chosen resolution.
  let k = (p.scale * resolution) / 72;
  const devPerPoint = p.w / p.a;
  const visibleW = (right - left) / devPerPoint;
  const visibleH = (bottom - top) / (p.h / p.o);
  const pixels = visibleW * k * visibleH * k;
  if (pixels > MAX_RASTER_PIXELS) k *= Math.sqrt(MAX_RASTER_PIXELS / pixels);
  const cropX = Math.floor(((left - p.x) / devPerPoint) * k);
  const cropY = Math.floor(((top - p.y) / (p.h / p.o)) * k);
  const endX = Math.min(Math.ceil(((right - p.x) / devPerPoint) * k), Math.max(1, Math.round(p.a * k)));
  const endY = Math.min(Math.ceil(((bottom - p.y) / (p.h / p.o)) * k), Math.max(1, Math.round(p.o * k)));
  const width = Math.max(1, endX - cropX);
  const height = Math.max(1, endY - cropY);
  const whole = cropX === 0 && cropY === 0 && width === Math.max(1, Math.round(p.a * k)) && height === Math.max(1, Math.round(p.o * k));
  if (whole) return { k, cropX, cropY, width, height, dest: { x: p.x, y: p.y, w: p.w, h: p.h } };
  // A part's destination follows its rendered pixels exactly, so it keeps its place and size.
  const sx = p.w / (p.a * k);
  const sy = p.h / (p.o * k);
  return { k, cropX, cropY, width, height, dest: { x: p.x + cropX * sx, y: p.y + cropY * sy, w: width * sx, h: height * sy } };
}

/** Replaces colour by luminance, in place. */
export function toGray(rgba: Uint8ClampedArray | Uint8Array): void {
  for (let i = 0; i < rgba.length; i += 4) {
    const g = Math.round(0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2]);
    rgba[i] = rgba[i + 1] = rgba[i + 2] = g;
  }
}

export function clampCopies(value: number | string): number {
  const n = typeof value === "number" ? value : parseInt(value, 10);
  return Number.isFinite(n) ? Math.min(999, Math.max(1, Math.trunc(n))) : 1;
}

export interface DialogChoice {
  readonly paperId: number | null;
  readonly orientation: 1 | 2;
  readonly copies: number;
  readonly collate: boolean;
  readonly duplex: 1 | 2 | 3;
  readonly grayscale: boolean;
}

/** The settings the host receives for the dialog's choices and the printer's abilities. */
export function hostSettings(choice: DialogChoice, caps: { duplex: boolean; color: boolean } | null): PrintSettings {
  const color = caps ? caps.color : true;
  return {
    paperId: choice.paperId,
    orientation: choice.orientation,
    copies: clampCopies(choice.copies),
    collate: choice.collate,
    duplex: caps?.duplex ? choice.duplex : 1,
    color: color && !choice.grayscale,
  };
}
