// Reads one engine page into text runs with their positions and font styles, relative to the
// page's visible box; text outside that box is not part of the page.
import type { PDFPageProxy } from "pdfjs-dist";
import { OPS } from "pdfjs-dist";
import type { AnalysedPage, Family, TextRun } from "./wordModel";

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

/** Fewer than 8 runs and fewer than 40 characters of text in all. */
export function isImageOnly(runs: readonly TextRun[]): boolean {
  const chars = runs.reduce((n, r) => n + r.text.trim().length, 0);
  return runs.length < 8 && chars < 40;
}

/**
 * Runs of a page from its text items. `view` is the visible box [x0, y0, x1, y1]; runs are moved
 * to its origin and those lying wholly outside it are dropped.
 */
export function runsOfItems(
  items: readonly RawItem[],
  view: readonly number[],
  styleOf: (fontName: string) => FontStyle,
): TextRun[] {
  const [x0, y0, x1, y1] = view;
  const width = x1 - x0;
  const height = y1 - y0;
  const runs: TextRun[] = [];
  for (const item of items) {
    if (!item.str.trim()) continue;
    const [, b, c, d, e, f] = item.transform;
    const style = styleOf(item.fontName);
    const fontSize = Math.abs(d) || Math.hypot(c, d) || 12;
    const run: TextRun = {
      text: repairSymbols(item.str).normalize("NFC"),
      x: e - x0,
      y: f - y0,
      width: item.width,
      fontSize,
      bold: style.bold,
      italic: style.italic || Math.abs(c) > 1e-6 || Math.abs(b) > 1e-6,
      family: style.family,
    };
    if (run.x + run.width <= 0 || run.x >= width || run.y + run.fontSize * 0.8 <= 0 || run.y >= height) continue;
    runs.push(run);
  }
  return runs;
}

const PICTURE_OPS = new Set<number>([OPS.paintImageXObject, OPS.paintInlineImageXObject, OPS.paintImageXObjectRepeat, OPS.paintImageMaskXObject]);

/** Analyses one engine page; the caller releases it. */
export async function analysePage(page: PDFPageProxy): Promise<AnalysedPage> {
  const content = await page.getTextContent();
  const ops = await page.getOperatorList();
  const pictures = ops.fnArray.reduce((n, fn) => n + (PICTURE_OPS.has(fn) ? 1 : 0), 0);
  const styles = new Map<string, FontStyle>();
  const styleOf = (fontName: string) => {
    let style = styles.get(fontName);
    if (!style) {
      let name = "";
      try {
        if (page.commonObjs.has(fontName)) name = String((page.commonObjs.get(fontName) as { name?: string }).name ?? "");
      } catch {
        // A font the engine cannot describe keeps the default style rules.
      }
      style = fontStyle(name, content.styles[fontName]?.fontFamily ?? "");
      styles.set(fontName, style);
    }
    return style;
  };
  const items = content.items.filter((i): i is RawItem & typeof i => "str" in i) as unknown as RawItem[];
  const runs = runsOfItems(items, page.view, styleOf);
  const imageOnly = isImageOnly(runs);
  const viewport = page.getViewport({ scale: 1 });
  const [x0, y0, x1, y1] = page.view;
  return imageOnly
    ? { width: viewport.width, height: viewport.height, runs, imageOnly, pictures: 0 }
    : { width: x1 - x0, height: y1 - y0, runs, imageOnly, pictures };
}
