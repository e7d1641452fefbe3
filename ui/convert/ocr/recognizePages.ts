// The recognition run: pages rendered one at a time at 300 dpi, read by the engine's worker and
// turned into placed words. Every wait gives way to cancellation, and the worker lives for one run.
import type { PDFPageProxy } from "pdfjs-dist";
import type { EngineDocument } from "../../document/pdfEngine";
import { createRecognizer, RECOGNIZING, type EngineProgress, type OcrLanguage, type Recognizer } from "./ocrEngine";
import { placeWords } from "./placeWords";
import type { PageWords } from "./textLayer";

export const OCR_DPI = 300;
export const MAX_PICTURE_SIDE = 6000;

/** 300 dpi, but the longer side never above 6000 pixels. */
export function ocrScale(width: number, height: number): number {
  return Math.min(OCR_DPI / 72, MAX_PICTURE_SIDE / Math.max(width, height));
}

export type Viewport = ReturnType<PDFPageProxy["getViewport"]>;

/** Draws a page into a picture the engine reads; the picture is the caller's to drop. */
export type PictureRenderer = (page: PDFPageProxy, viewport: Viewport, signal: AbortSignal) => Promise<Uint8Array>;

export type RunProgress =
  | { readonly stage: "loading" }
  | { readonly stage: "recognizing"; readonly page: number; readonly index: number; readonly count: number; readonly fraction: number };

export interface RecognizeRequest {
  readonly doc: EngineDocument;
  readonly pages: readonly number[];
  readonly language: OcrLanguage;
  readonly signal: AbortSignal;
  readonly render: PictureRenderer;
  readonly onProgress?: (progress: RunProgress) => void;
  readonly engine?: (language: OcrLanguage, onProgress: (p: EngineProgress) => void) => Promise<Recognizer>;
  /** Workers reading pages side by side, each holding one page picture at a time. */
  readonly workers?: number;
}

/**
 * Times one step of a run as a performance measure named "nivra:ocr-<step>", so a benchmark in
 * the real app can tell engine load, rendering, recognition and writing apart.
 */
export async function measured<T>(step: string, work: () => Promise<T>, page?: number): Promise<T> {
  const start = performance.now();
  try {
    return await work();
  } finally {
    performance.measure(`nivra:ocr-${step}`, { start, end: performance.now(), detail: page });
  }
}

export function abortError(): Error {
  const error = new Error("Cancelled");
  error.name = "AbortError";
  return error;
}

function checkAbort(signal: AbortSignal): void {
  if (signal.aborted) throw abortError();
}

/** The work, or an abort error as soon as the run is cancelled. */
export function raceAbort<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

/** Grey PGM bytes of an RGBA picture: the cheapest picture format the engine reads. */
export function rgbaToPgm(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number): Uint8Array {
  const header = new TextEncoder().encode(`P5\n${width} ${height}\n255\n`);
  const out = new Uint8Array(header.length + width * height);
  out.set(header);
  for (let i = 0, o = header.length; i < width * height; i++, o++) {
    const p = i * 4;
    const a = rgba[p + 3] / 255;
    // Transparent areas are paper, as on screen.
    const grey = (rgba[p] * 77 + rgba[p + 1] * 150 + rgba[p + 2] * 29) >> 8;
    out[o] = Math.round(grey * a + 255 * (1 - a));
  }
  return out;
}

export function pictureSize(viewport: Viewport): { width: number; height: number } {
  return { width: Math.max(1, Math.round(viewport.width)), height: Math.max(1, Math.round(viewport.height)) };
}

/** The webview's canvas: drawn with the print intent, read out as grey and emptied at once. */
export const canvasRenderer: PictureRenderer = async (page, viewport, signal) => {
  const { width, height } = pictureSize(viewport);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error("Could not create canvas context");
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    const task = page.render({ canvas: null, canvasContext: context, viewport, intent: "print" } as unknown as Parameters<typeof page.render>[0]);
    const cancel = () => task.cancel();
    signal.addEventListener("abort", cancel, { once: true });
    try {
      await task.promise;
    } finally {
      signal.removeEventListener("abort", cancel);
    }
    checkAbort(signal);
    return rgbaToPgm(context.getImageData(0, 0, width, height).data, width, height);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
};

/** Pages holding text of their own; text inside artifacts (our page marks among them) does not count. */
export async function pageHasText(doc: EngineDocument, pageNumber: number): Promise<boolean> {
  try {
    const page = await doc.getPage(pageNumber);
    try {
      const content = await page.getTextContent({ includeMarkedContent: true });
      let artifacts = 0;
      for (const item of content.items) {
        if ("str" in item) {
          if (artifacts === 0 && item.str.trim() !== "") return true;
        } else if (item.type === "beginMarkedContent" || item.type === "beginMarkedContentProps") {
          if ((item as { tag?: string }).tag === "Artifact" || artifacts > 0) artifacts++;
        } else if (item.type === "endMarkedContent" && artifacts > 0) {
          artifacts--;
        }
      }
      return false;
    } finally {
      page.cleanup();
    }
  } catch {
    return false;
  }
}

async function startEngine(request: RecognizeRequest, onEngine: (p: EngineProgress) => void): Promise<Recognizer> {
  const creating = (request.engine ?? createRecognizer)(request.language, onEngine);
  try {
    return await raceAbort(creating, request.signal);
  } catch (error) {
    // A worker that arrives after the run was cancelled is ended at once.
    void creating.then((r) => r.terminate(), () => undefined);
    throw error;
  }
}

interface Lane {
  readonly index: number;
  recognizer?: Recognizer;
  /** The page this worker reads now: its place in the run and the engine's fraction. */
  current: { page: number; index: number; fraction: number } | null;
}

/** Every chosen page's placed words, in page order; pages without words are left out. */
export async function recognizePages(request: RecognizeRequest): Promise<PageWords[]> {
  const { pages, signal } = request;
  const report = request.onProgress ?? (() => undefined);
  checkAbort(signal);
  report({ stage: "loading" });
  const lanes: Lane[] = Array.from({ length: Math.max(1, Math.min(request.workers ?? 1, pages.length)) }, (_, index) => ({ index, current: null }));
  let finished = 0;
  const progress = (lane: Lane) => {
    if (!lane.current) return;
    const running = lanes.reduce((sum, l) => sum + (l.current?.fraction ?? 0), 0);
    report({ stage: "recognizing", page: lane.current.page, index: lane.current.index, count: pages.length, fraction: (finished + running) / pages.length });
  };
  const onEngine = (lane: Lane) => (p: EngineProgress) => {
    if (lane.current && p.status === RECOGNIZING) {
      lane.current.fraction = Math.min(1, Math.max(0, p.progress));
      progress(lane);
    }
  };
  const started = await measured("load", () => Promise.allSettled(lanes.map((lane) => startEngine(request, onEngine(lane)))));
  const recognizers = started.flatMap((r) => (r.status === "fulfilled" ? [r.value] : []));
  const failed = started.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) {
    await Promise.all(recognizers.map((r) => r.terminate()));
    throw failed.reason;
  }
  lanes.forEach((lane, i) => (lane.recognizer = recognizers[i]));
  const stop = () => recognizers.forEach((r) => void r.terminate());
  signal.addEventListener("abort", stop, { once: true });
  const results: (PageWords | null)[] = [];
  let next = 0;
  const readPages = async (lane: Lane) => {
    while (next < pages.length) {
      checkAbort(signal);
      const i = next++;
      lane.current = { page: pages[i], index: i + 1, fraction: 0 };
      progress(lane);
      results[i] = await readPage(request, pages[i], lane.recognizer!);
      lane.current = null;
      finished++;
    }
  };
  try {
    await Promise.all(lanes.map(readPages));
  } finally {
    signal.removeEventListener("abort", stop);
    if (!signal.aborted) await Promise.all(recognizers.map((r) => r.terminate()));
  }
  return results.filter((r): r is PageWords => r !== null);
}

async function readPage(request: RecognizeRequest, number: number, recognizer: Recognizer): Promise<PageWords | null> {
  const { doc, signal } = request;
  const page = await raceAbort(doc.getPage(number), signal);
  try {
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: ocrScale(base.width, base.height) });
    let picture: Uint8Array | null = await measured("render", () => request.render(page, viewport, signal), number);
    checkAbort(signal);
    const read = picture;
    const blocks = await measured("recognize", () => raceAbort(recognizer.recognize(read, viewport.scale * 72), signal), number);
    picture = null;
    const words = placeWords(blocks, (x, y) => viewport.convertToPdfPoint(x, y) as [number, number]);
    const [x0, y0, x1, y1] = page.view;
    return words.length ? { page: number, words, geometry: { box: [x0, y0, x1 - x0, y1 - y0], rotation: page.rotate } } : null;
  } finally {
    page.cleanup();
  }
}
