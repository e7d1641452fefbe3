// The shared machinery of the conversions: page pictures, the text and table-text extractors,
// the cancellation rule and the progress mapping. No heavy library is imported here.
import type { PDFPageProxy } from "pdfjs-dist";
import type { EngineDocument } from "../document/pdfEngine";
import { convertTexts } from "./convertTexts";

export type PictureFormat = "png" | "jpeg";
export type PageProgress = (page: number, pageCount: number) => void;

/** An abort error named "AbortError" carrying the cancel message of the UI language. */
export function abortError(): Error {
  const error = new Error(convertTexts().cancelled);
  error.name = "AbortError";
  return error;
}

export function isAbortError(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

/** Nothing while the signal runs; otherwise its reason when that is an error, else an abort error. */
export function checkAbort(signal: AbortSignal | undefined): void {
  if (!signal?.aborted) return;
  throw signal.reason instanceof Error ? signal.reason : abortError();
}

/** Page n of N mapped onto lo..hi percent. */
export function progressPercent(page: number, pageCount: number, lo = 5, hi = 95): number {
  return Math.round(lo + ((hi - lo) * page) / Math.max(1, pageCount));
}

// Browsers refuse or silently blank surfaces past these; WebKit's area limit is the tighter one.
export const MAX_SURFACE_SIDE = 8192;
export const MAX_SURFACE_AREA = 16_777_216;

/** The asked scale, lowered so that the surface of a page of this size (at scale 1) stays drawable. */
export function surfaceScale(width: number, height: number, scale: number): number {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const bySide = MAX_SURFACE_SIDE / Math.max(w, h);
  const byArea = Math.sqrt(MAX_SURFACE_AREA / (w * h));
  return Math.min(scale, bySide, byArea);
}

/** An off-screen drawing surface; tests give one that runs outside a browser. */
export interface DrawingSurface {
  readonly canvas: unknown;
  readonly context: CanvasRenderingContext2D | null;
  encode(type: string, quality?: number): Promise<Blob | null>;
  release(): void;
}
export type SurfaceFactory = (width: number, height: number) => DrawingSurface;

export const browserSurface: SurfaceFactory = (width, height) => {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return {
    canvas,
    context: canvas.getContext("2d"),
    encode: (type, quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality)),
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
};

let surfaceFactory: SurfaceFactory = browserSurface;
/** Lets tests draw with a surface that works under Node. */
export function useSurfaceFactory(factory: SurfaceFactory): void {
  surfaceFactory = factory;
}

/** Draws one page (from 1) as PNG, or as JPEG 0.95 on white; pages too large for a surface are drawn smaller. */
export async function renderPageToImageBlob(
  doc: EngineDocument,
  pageNumber: number,
  format: PictureFormat = "png",
  scale = 2,
  signal?: AbortSignal,
): Promise<Blob> {
  checkAbort(signal);
  const page = await doc.getPage(pageNumber);
  let surface: DrawingSurface | undefined;
  let onAbort: (() => void) | undefined;
  try {
    checkAbort(signal);
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: surfaceScale(base.width, base.height, scale) });
    const width = Math.max(1, Math.floor(viewport.width));
    const height = Math.max(1, Math.floor(viewport.height));
    surface = surfaceFactory(width, height);
    const context = surface.context;
    if (!context) throw new Error("Could not create canvas context");
    const type = format === "jpeg" ? "image/jpeg" : "image/png";
    if (format === "jpeg") {
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, width, height);
    }
    const task = page.render({ canvas: surface.canvas as HTMLCanvasElement, canvasContext: context, viewport,
      intent: "display",
      // PNG keeps the page's transparent areas; the engine would otherwise paint them white.
      background: format === "png" ? "rgba(0,0,0,0)" : "#ffffff",
    });
    onAbort = () => task.cancel();
    signal?.addEventListener("abort", onAbort);
    await task.promise;
    checkAbort(signal);
    const blob = await surface.encode(type, format === "jpeg" ? 0.95 : undefined);
    if (!blob) throw new Error("Canvas toBlob failed");
    checkAbort(signal);
    return blob;
  } catch (error) {
    checkAbort(signal);
    throw error;
  } finally {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
    page.cleanup();
    surface?.release();
  }
}

type Area = readonly [number, number, number, number];

/**
 * Draws areas of a page (from 1) as JPEG 0.95 on white, drawing the page once over the box that
 * holds them all. Each area is [left, top, right, bottom] in the page's view at scale 1, y downwards.
 */
export async function renderPageAreasToImageBlobs(
  doc: EngineDocument,
  pageNumber: number,
  areas: readonly Area[],
  scale = 2,
  signal?: AbortSignal,
): Promise<Blob[]> {
  checkAbort(signal);
  if (!areas.length) return [];
  const page = await doc.getPage(pageNumber);
  const surfaces: DrawingSurface[] = [];
  let onAbort: (() => void) | undefined;
  try {
    const box: Area = [
      Math.min(...areas.map((a) => a[0])),
      Math.min(...areas.map((a) => a[1])),
      Math.max(...areas.map((a) => a[2])),
      Math.max(...areas.map((a) => a[3])),
    ];
    const s = surfaceScale(box[2] - box[0], box[3] - box[1], scale);
    const width = Math.max(1, Math.round((box[2] - box[0]) * s));
    const height = Math.max(1, Math.round((box[3] - box[1]) * s));
    // Shifting the view draws only the box onto a surface of its own size.
    const viewport = page.getViewport({ scale: s, offsetX: -box[0] * s, offsetY: -box[1] * s });
    const whole = surfaceFactory(width, height);
    surfaces.push(whole);
    const context = whole.context;
    if (!context) throw new Error("Could not create canvas context");
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    const task = page.render({ canvas: whole.canvas as HTMLCanvasElement, canvasContext: context, viewport, intent: "display", background: "#ffffff" });
    onAbort = () => task.cancel();
    signal?.addEventListener("abort", onAbort);
    await task.promise;
    const blobs: Blob[] = [];
    for (const [left, top, right, bottom] of areas) {
      checkAbort(signal);
      const x = Math.round((left - box[0]) * s);
      const y = Math.round((top - box[1]) * s);
      const w = Math.max(1, Math.min(width - x, Math.round((right - left) * s)));
      const h = Math.max(1, Math.min(height - y, Math.round((bottom - top) * s)));
      const crop = surfaceFactory(w, h);
      try {
        if (!crop.context) throw new Error("Could not create canvas context");
        crop.context.drawImage(whole.canvas as HTMLCanvasElement, x, y, w, h, 0, 0, w, h);
        const blob = await crop.encode("image/jpeg", 0.95);
        if (!blob) throw new Error("Canvas toBlob failed");
        blobs.push(blob);
      } finally {
        crop.release();
      }
    }
    checkAbort(signal);
    return blobs;
  } catch (error) {
    checkAbort(signal);
    throw error;
  } finally {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
    page.cleanup();
    for (const surface of surfaces) surface.release();
  }
}

interface TextPiece {
  readonly str?: string;
  readonly hasEOL?: boolean;
}

/** A page's text with the engine's end-of-line marks kept as line breaks; words on a line joined by one blank. */
export function pageText(items: readonly TextPiece[]): string {
  let text = "";
  let lineOpen = false;
  for (const item of items) {
    const str = typeof item.str === "string" ? item.str : "";
    if (str) {
      if (lineOpen && !/\s$/.test(text) && !/^\s/.test(str)) text += " ";
      text += str;
      lineOpen = true;
    }
    if (item.hasEOL) {
      text = text.replace(/[ \t]+$/, "") + "\n";
      lineOpen = false;
    }
  }
  return text.replace(/[ \t]+$/gm, "").replace(/\n+$/, "");
}

async function withPage<T>(doc: EngineDocument, n: number, work: (page: PDFPageProxy) => Promise<T>): Promise<T> {
  const page = await doc.getPage(n);
  try {
    return await work(page);
  } finally {
    page.cleanup();
  }
}

export interface TextExport {
  readonly text: string;
  /** Pages whose text layer held nothing. */
  readonly emptyPages: number;
}

/** Every page's text after a "--- PAGE n ---" marker, trimmed as a whole. */
export async function extractAllText(doc: EngineDocument, onProgress?: PageProgress, signal?: AbortSignal): Promise<TextExport> {
  const marker = convertTexts().pageMarker;
  let out = "";
  let emptyPages = 0;
  for (let n = 1; n <= doc.numPages; n++) {
    checkAbort(signal);
    onProgress?.(n, doc.numPages);
    const text = await withPage(doc, n, async (page) => pageText((await page.getTextContent()).items as TextPiece[]));
    if (!text.trim()) emptyPages++;
    out += `--- ${marker} ${n} ---\n\n${text}\n\n`;
  }
  checkAbort(signal);
  return { text: out.trim(), emptyPages };
}

/** The .txt file: a byte-order mark and CR LF line ends. */
export function textFileBlob(text: string): Blob {
  return new Blob(["\uFEFF" + text.replace(/\r?\n/g, "\r\n")], { type: "text/plain;charset=utf-8" });
}

interface PositionedItem {
  readonly str?: string;
  readonly transform?: readonly number[];
}

/** Rows of one page: items whose rounded baselines lie within 4 units of a row's key join it. */
export function tableRows(items: readonly PositionedItem[]): string[][] {
  const rows: { key: number; cells: { x: number; text: string }[] }[] = [];
  for (const item of items) {
    if (typeof item.str !== "string" || !item.str.trim() || !item.transform) continue;
    const x = Math.round(item.transform[4]);
    const y = Math.round(item.transform[5]);
    const cell = { x, text: item.str.trim() };
    const row = rows.find((r) => Math.abs(r.key - y) <= 4);
    if (row) row.cells.push(cell);
    else rows.push({ key: y, cells: [cell] });
  }
  return rows
    .sort((a, b) => b.key - a.key)
    .map((r) => r.cells.sort((a, b) => a.x - b.x).map((c) => c.text));
}

const quoteCell = (text: string) => `"${text.replace(/"/g, '""')}"`;

export interface TableExport {
  readonly csv: string;
  readonly emptyPages: number;
}

/** The table text: per page a title line, one quoted comma-separated line per row, an empty line. */
export async function extractTablesToCsv(doc: EngineDocument, onProgress?: PageProgress, signal?: AbortSignal): Promise<TableExport> {
  const title = convertTexts().tablePageTitle;
  let out = "";
  let emptyPages = 0;
  for (let n = 1; n <= doc.numPages; n++) {
    checkAbort(signal);
    onProgress?.(n, doc.numPages);
    const rows = await withPage(doc, n, async (page) => {
      const content = await page.getTextContent();
      checkAbort(signal);
      return tableRows(content.items as PositionedItem[]);
    });
    if (rows.length === 0) emptyPages++;
    out += `${title(n)}\n${rows.map((r) => r.map(quoteCell).join(",") + "\n").join("")}\n`;
  }
  return { csv: out.trim(), emptyPages };
}

/** Whether any of the first three pages carries text; errors count as no text. */
export async function looksScanned(doc: EngineDocument): Promise<boolean> {
  for (let n = 1; n <= Math.min(3, doc.numPages); n++) {
    try {
      const has = await withPage(doc, n, async (page) =>
        (await page.getTextContent()).items.some((item) => "str" in item && item.str.trim() !== ""),
      );
      if (has) return false;
    } catch {
      // An unreadable page counts as one without text.
    }
  }
  return true;
}
