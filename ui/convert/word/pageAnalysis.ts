// Reads one engine page into text runs with their positions and font styles, relative to the
// page's visible box; text outside that box is not part of the page.
import type { PDFPageProxy } from "pdfjs-dist";
import { OPS } from "pdfjs-dist";
import { IDENTITY, multiplyMatrix, type Matrix } from "../../document/pdf/matrix";
import type { AnalysedPage, Family, PictureArea, TextRun } from "./wordModel";

export interface FontStyle {
  readonly bold: boolean;
  readonly italic: boolean;
  readonly family: Family;
}

/** Style by font name, falling back on the generic family the engine reports. */
export function fontStyle(name: string, generic = ""): FontStyle {
  const bold = /bold|black|heavy|semibold/i.test(name);
  const italic = /italic|oblique/i.test(name);
  let family: Family;
  if (/courier|consolas|mono/i.test(name)) family = "mono";
  else if (/times|tinos|georgia|cambria|garamond|palatino|book ?antiqua|century|minion|constantia|(?<!sans[\s-]?)serif/i.test(name)) family = "serif";
  else if (/arial|arimo|helvetica|calibri|tahoma|verdana|segoe|roboto|noto ?sans|open ?sans|liberation ?sans/i.test(name)) family = "sans";
  else family = /monospace/i.test(generic) ? "mono" : /^serif$/i.test(generic) ? "serif" : "sans";
  return { bold, italic, family };
}

const SYMBOLS: Record<string, string> = {
  "\uF0FE": "\u2611",
  "\uF0FD": "\u2612",
  "\uF0A8": "\u2610",
  "\uF06F": "\u2610",
  "\uF078": "\u2612",
  "\uF0FC": "\u2713",
};

/** Private-use characters of symbol fonts become the standard check boxes and marks. */
export const repairSymbols = (text: string) => text.replace(/[\uF0FE\uF0FD\uF0A8\uF06F\uF078\uF0FC]/g, (c) => SYMBOLS[c]);

export interface RawItem {
  readonly str: string;
  readonly transform: readonly number[];
  readonly width: number;
  readonly fontName: string;
}

/** Where a text-showing operator starts (x only at a line start), how it is drawn and in what colour. */
export interface Show {
  readonly text: string;
  readonly x?: number;
  readonly y: number;
  readonly mode: number;
  readonly color: string;
}

interface TextState {
  ctm: Matrix;
  mode: number;
  leading: number;
  color: string;
}

/** The numbers of the operators the walk reads, as the engine names them. */
export type TextOps = Record<
  | "save" | "restore" | "transform" | "paintFormXObjectBegin" | "paintFormXObjectEnd" | "beginText" | "setTextMatrix" | "moveText"
  | "setLeadingMoveText" | "setLeading" | "nextLine" | "setFillRGBColor" | "setTextRenderingMode" | "showText" | "showSpacedText"
  | "nextLineShowText" | "nextLineSetSpacingShowText" | "paintImageXObject" | "paintInlineImageXObject" | "paintImageMaskXObject",
  number
>;

/** [x0, y0, x1, y1] in the page's user space. */
export type Rect = readonly [number, number, number, number];

const glyphText = (glyphs: unknown): string =>
  Array.isArray(glyphs)
    ? glyphs.map((g) => (typeof g === "string" ? g : g && typeof g === "object" && "unicode" in g ? String((g as { unicode: string }).unicode) : "")).join("")
    : typeof glyphs === "string"
      ? glyphs
      : "";

/**
 * Walks an operator list with a small text state, recording for every text show its start, its
 * rendering mode and its fill colour. Positions are in the page's user space.
 */
export function showsOf(fnArray: readonly number[], argsArray: readonly (readonly unknown[] | null)[], ops: TextOps): Show[] {
  return readOperators(fnArray, argsArray, ops).shows;
}

/** The text shows of an operator list, and the areas its pictures cover. */
export function readOperators(
  fnArray: readonly number[],
  argsArray: readonly (readonly unknown[] | null)[],
  ops: TextOps,
): { shows: Show[]; pictures: Rect[] } {
  const shows: Show[] = [];
  const pictures: Rect[] = [];
  const stack: TextState[] = [];
  let state: TextState = { ctm: IDENTITY, mode: 0, leading: 0, color: "#000000" };
  let tm: Matrix = IDENTITY;
  let lm: Matrix = IDENTITY;
  let lineStart = true;
  const move = (tx: number, ty: number) => {
    lm = multiplyMatrix([1, 0, 0, 1, tx, ty], lm);
    tm = lm;
    lineStart = true;
  };
  const show = (glyphs: unknown) => {
    const at = multiplyMatrix(tm, state.ctm);
    shows.push({ text: glyphText(glyphs), ...(lineStart ? { x: at[4] } : {}), y: at[5], mode: state.mode, color: state.color });
    lineStart = false;
  };
  for (let i = 0; i < fnArray.length; i++) {
    const fn = fnArray[i];
    const args = (argsArray[i] ?? []) as unknown[];
    const num = (k: number) => Number(args[k]) || 0;
    switch (fn) {
      case ops.save:
        stack.push({ ...state });
        break;
      case ops.restore:
        state = stack.pop() ?? state;
        break;
      case ops.transform:
        state = { ...state, ctm: multiplyMatrix(args.map(Number), state.ctm) };
        break;
      case ops.paintFormXObjectBegin:
        stack.push({ ...state });
        if (Array.isArray(args[0]) || ArrayBuffer.isView(args[0])) state = { ...state, ctm: multiplyMatrix(Array.from(args[0] as ArrayLike<number>), state.ctm) };
        break;
      case ops.paintFormXObjectEnd:
        state = stack.pop() ?? state;
        break;
      case ops.beginText:
        tm = lm = IDENTITY;
        lineStart = true;
        break;
      case ops.setTextMatrix: {
        const m = args.length === 1 ? Array.from(args[0] as ArrayLike<number>) : args.map(Number);
        tm = lm = m as unknown as Matrix;
        lineStart = true;
        break;
      }
      case ops.moveText:
        move(num(0), num(1));
        break;
      case ops.setLeadingMoveText:
        state = { ...state, leading: -num(1) };
        move(num(0), num(1));
        break;
      case ops.setLeading:
        state = { ...state, leading: num(0) };
        break;
      case ops.nextLine:
        move(0, -state.leading);
        break;
      case ops.setFillRGBColor:
        state = { ...state, color: typeof args[0] === "string" ? args[0] : hexOf(args.map(Number)) };
        break;
      case ops.setTextRenderingMode:
        state = { ...state, mode: num(0) };
        break;
      case ops.showText:
      case ops.showSpacedText:
        show(args[0]);
        break;
      case ops.nextLineShowText:
        move(0, -state.leading);
        show(args[0]);
        break;
      case ops.nextLineSetSpacingShowText:
        move(0, -state.leading);
        show(args[2]);
        break;
      case ops.paintImageXObject:
      case ops.paintInlineImageXObject:
      case ops.paintImageMaskXObject: {
        // A picture fills the unit square of the current matrix.
        const m = state.ctm;
        const xs = [m[4], m[0] + m[4], m[2] + m[4], m[0] + m[2] + m[4]];
        const ys = [m[5], m[1] + m[5], m[3] + m[5], m[1] + m[3] + m[5]];
        pictures.push([Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)]);
        break;
      }
    }
  }
  return { shows, pictures };
}

/**
 * Areas of the pictures worth carrying into the rebuilt page, relative to the view box: clipped to
 * it, overlapping or touching ones joined, slivers and page-filling backgrounds left out.
 */
export function pictureAreas(pictures: readonly Rect[], view: readonly number[]): Rect[] {
  const [vx0, vy0, vx1, vy1] = view;
  const pageArea = (vx1 - vx0) * (vy1 - vy0);
  let areas: [number, number, number, number][] = [];
  for (const [x0, y0, x1, y1] of pictures) {
    const r: [number, number, number, number] = [Math.max(x0, vx0) - vx0, Math.max(y0, vy0) - vy0, Math.min(x1, vx1) - vx0, Math.min(y1, vy1) - vy0];
    if (r[2] - r[0] > 0 && r[3] - r[1] > 0) areas.push(r);
  }
  // Tiles of one picture touch; joining until nothing changes makes them one area.
  for (let changed = true; changed; ) {
    changed = false;
    const out: [number, number, number, number][] = [];
    for (const r of areas) {
      const hit = out.find((o) => r[0] <= o[2] + 2 && o[0] <= r[2] + 2 && r[1] <= o[3] + 2 && o[1] <= r[3] + 2);
      if (hit) {
        hit[0] = Math.min(hit[0], r[0]);
        hit[1] = Math.min(hit[1], r[1]);
        hit[2] = Math.max(hit[2], r[2]);
        hit[3] = Math.max(hit[3], r[3]);
        changed = true;
      } else out.push([...r]);
    }
    areas = out;
  }
  // Rules and dots drawn as pictures are decoration; a picture under half the page or more is a
  // background (a scan beneath its recognised text) that the text itself replaces.
  return areas.filter((r) => r[2] - r[0] >= 12 && r[3] - r[1] >= 12 && (r[2] - r[0]) * (r[3] - r[1]) < 0.5 * pageArea).sort((a, b) => b[3] - a[3] || a[0] - b[0]);
}

const hexOf = (rgb: readonly number[]) =>
  "#" + rgb.slice(0, 3).map((v) => Math.round(Math.max(0, Math.min(1, v)) * 255).toString(16).padStart(2, "0")).join("");

const squeeze = (s: string) => s.replace(/\s+/g, "");

interface Piece {
  text: string;
  x: number;
  color: string;
  stroked: boolean;
}

/**
 * Cuts an item along the shows that drew it, when their texts together are the item's: each piece
 * takes its show's start, colour and whether it was filled then stroked. Undefined otherwise.
 */
export function splitAlongShows(text: string, candidates: readonly Show[]): Piece[] | undefined {
  const usable = candidates.filter((c) => squeeze(c.text));
  if (!usable.length || usable.map((c) => squeeze(c.text)).join("") !== squeeze(text)) return undefined;
  const pieces: Piece[] = usable.map((c) => ({ text: "", x: c.x!, color: c.color, stroked: c.mode === 2 }));
  let current = -1;
  let need = 0;
  let pending = "";
  for (const ch of text) {
    if (/\s/.test(ch)) {
      if (current >= 0) pieces[current].text += ch;
      else pending += ch;
      continue;
    }
    if (current < 0 || need === 0) {
      current++;
      need = [...squeeze(usable[current].text)].length;
      pieces[current].text = pending;
      pending = "";
    }
    pieces[current].text += ch;
    need--;
  }
  const merged: Piece[] = [];
  for (const p of pieces) {
    const last = merged[merged.length - 1];
    if (last && last.color === p.color && last.stroked === p.stroked) last.text += p.text;
    else merged.push({ ...p });
  }
  return merged;
}

const colorOf = (hex: string | undefined) => {
  const c = (hex ?? "#000000").replace("#", "").toUpperCase();
  return /^[0-9A-F]{6}$/.test(c) && c !== "000000" ? { color: c } : {};
};

/** Fewer than 8 runs and fewer than 40 characters of text in all. */
export function isImageOnly(runs: readonly TextRun[]): boolean {
  const chars = runs.reduce((n, r) => n + r.text.trim().length, 0);
  return runs.length < 8 && chars < 40;
}

/**
 * Runs of a page from its text items and the shows of its operators. `view` is the visible box
 * [x0, y0, x1, y1]; runs are moved to its origin and those lying wholly outside it are dropped.
 */
export function runsOfItems(
  items: readonly RawItem[],
  view: readonly number[],
  styleOf: (fontName: string) => FontStyle,
  shows: readonly Show[] = [],
): TextRun[] {
  const [x0, y0, x1, y1] = view;
  const width = x1 - x0;
  const height = y1 - y0;
  const runs: TextRun[] = [];
  const starts = shows.filter((s) => s.x !== undefined);
  for (const item of items) {
    if (!item.str.trim()) continue;
    const [, b, c, d, e, f] = item.transform;
    const style = styleOf(item.fontName);
    const fontSize = Math.abs(d) || Math.hypot(c, d) || 12;
    const end = e + item.width;
    const base = {
      y: f - y0,
      fontSize,
      italic: style.italic || Math.abs(c) > 1e-6 || Math.abs(b) > 1e-6,
      family: style.family,
    };
    const candidates = starts.filter((s) => Math.abs(s.y - f) <= 1 && s.x! >= e - 1 && s.x! < end - 0.5).sort((p, q) => p.x! - q.x!);
    const pieces = candidates.length ? splitAlongShows(item.str, candidates) : undefined;
    const made: TextRun[] = [];
    if (pieces) {
      pieces.forEach((p, i) => {
        const right = i + 1 < pieces.length ? pieces[i + 1].x : end;
        made.push({ ...base, text: p.text, x: p.x - x0, width: right - p.x, bold: style.bold || p.stroked, ...colorOf(p.color) });
      });
    } else {
      const bare = squeeze(item.str);
      const fallback = candidates.length
        ? undefined
        : shows.filter((s) => s.x !== undefined && Math.abs(s.y - f) <= 1 && s.x <= e && squeeze(s.text).includes(bare)).sort((p, q) => q.x! - p.x!)[0];
      const stroked = candidates.length ? candidates.filter((s) => s.mode === 2).length * 2 > candidates.length : fallback?.mode === 2;
      made.push({ ...base, text: item.str, x: e - x0, width: item.width, bold: style.bold || stroked, ...colorOf((candidates[0] ?? fallback)?.color) });
    }
    for (const run of made) {
      if (!run.text.trim()) continue;
      const fixed = { ...run, text: repairSymbols(run.text).normalize("NFC") };
      if (fixed.x + fixed.width <= 0 || fixed.x >= width || fixed.y + fixed.fontSize * 0.8 <= 0 || fixed.y >= height) continue;
      runs.push(fixed);
    }
  }
  return runs;
}

/** Pictures carried into one rebuilt page at most; each costs a drawing of the page. */
export const MAX_PAGE_PICTURES = 24;

/** Analyses one engine page; the caller releases it. */
export async function analysePage(page: PDFPageProxy): Promise<AnalysedPage> {
  const content = await page.getTextContent();
  const ops = await page.getOperatorList();
  // Repeated tiles are patterns of one picture, which no area stands for.
  const repeated = ops.fnArray.reduce((n, fn) => n + (fn === OPS.paintImageXObjectRepeat ? 1 : 0), 0);
  const styles = new Map<string, FontStyle>();
  const styleOf = (fontName: string) => {
    let style = styles.get(fontName);
    if (!style) {
      let font: { name?: string; bold?: boolean; black?: boolean; italic?: boolean } = {};
      try {
        if (page.commonObjs.has(fontName)) font = page.commonObjs.get(fontName) as typeof font;
      } catch {
        // A font the engine cannot describe keeps the default style rules.
      }
      const byName = fontStyle(String(font.name ?? ""), content.styles[fontName]?.fontFamily ?? "");
      // The engine's own reading of the font's weight and slant adds to what the name says.
      style = { ...byName, bold: byName.bold || !!font.bold || !!font.black, italic: byName.italic || !!font.italic };
      styles.set(fontName, style);
    }
    return style;
  };
  const items = content.items.filter((i): i is RawItem & typeof i => "str" in i) as unknown as RawItem[];
  const read = readOperators(ops.fnArray, ops.argsArray, OPS as unknown as TextOps);
  const runs = runsOfItems(items, page.view, styleOf, read.shows);
  const imageOnly = isImageOnly(runs);
  const viewport = page.getViewport({ scale: 1 });
  const [x0, y0, x1, y1] = page.view;
  if (imageOnly) return { width: viewport.width, height: viewport.height, runs, imageOnly, pictures: 0, pictureAreas: [] };
  const areas = pictureAreas(read.pictures, page.view).map((r): PictureArea => {
    const [a, b] = viewport.convertToViewportPoint(r[0] + x0, r[1] + y0) as number[];
    const [c, d] = viewport.convertToViewportPoint(r[2] + x0, r[3] + y0) as number[];
    return { x: r[0], bottom: r[1], right: r[2], top: r[3], viewRect: [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)] };
  });
  return {
    width: x1 - x0,
    height: y1 - y0,
    runs,
    imageOnly,
    pictures: repeated + Math.max(0, areas.length - MAX_PAGE_PICTURES),
    pictureAreas: areas.slice(0, MAX_PAGE_PICTURES),
  };
}
