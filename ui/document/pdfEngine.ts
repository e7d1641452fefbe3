// The one place that configures the PDF engine. Nothing a PDF carries may run as code:
// no scripting, no XFA; the engine itself compiles nothing with eval.
import * as pdfjs from "pdfjs-dist";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { markStartup } from "./startupMarks";

export type EngineDocument = PDFDocumentProxy;

markStartup("engine");

let workerConfigured = false;
let sharedWorker: InstanceType<typeof pdfjs.PDFWorker> | undefined;

function configureWorker(): void {
  if (workerConfigured) return;
  workerConfigured = true;
  if (typeof window !== "undefined") pdfjs.GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
}

/**
 * One worker serves every document in the app: a second file opens without starting and compiling
 * another engine, and closing a tab leaves the worker to the others. Outside a page each load
 * keeps its own.
 */
function engineWorker(): InstanceType<typeof pdfjs.PDFWorker> | undefined {
  configureWorker();
  if (typeof window === "undefined") return undefined;
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new pdfjs.PDFWorker();
  return sharedWorker;
}

/** Starts the engine's worker while the file is still being read. */
export function warmEngine(): void {
  engineWorker();
}

/**
 * WebKit fills an OffscreenCanvas slowly: the worker's pictures (decoded there, then put into one
 * and sent over as bitmaps) took two to three times as long as sending their pixels to the page,
 * which draws them itself. Chromium is about even either way and keeps the bitmaps.
 */
export function usesWorkerBitmaps(userAgent: string): boolean {
  return !(/AppleWebKit/.test(userAgent) && !/Chrome|Chromium|Edg\//.test(userAgent));
}

/** Options shared by every load; exported for tests that run the engine elsewhere. */
export const engineOptions = {
  cMapUrl: "/cmaps/",
  cMapPacked: true,
  standardFontDataUrl: "/standard_fonts/",
  wasmUrl: "/wasm/",
  iccUrl: "/iccs/",
  enableXfa: false,
  isOffscreenCanvasSupported: usesWorkerBitmaps(typeof navigator === "undefined" ? "" : navigator.userAgent),
} as const;

/**
 * Loads a document. The engine takes ownership of the buffer it is given, so callers keep
 * their own bytes and pass a copy each time.
 */
export async function loadEngineDocument(bytes: Uint8Array, password?: string): Promise<EngineDocument> {
  const task = pdfjs.getDocument({ ...engineOptions, data: bytes.slice(), password: password || undefined, worker: engineWorker() });
  const doc = await task.promise;
  markStartup("document");
  return doc;
}

export { pdfjs };
