// The one place that configures the PDF engine. Nothing a PDF carries may run as code:
// no eval-based font compilation, no scripting, no XFA.
import * as pdfjs from "pdfjs-dist";
import type { PDFDocumentProxy } from "pdfjs-dist";

export type EngineDocument = PDFDocumentProxy;

let workerConfigured = false;

function configureWorker(): void {
  if (workerConfigured) return;
  workerConfigured = true;
  if (typeof window !== "undefined") pdfjs.GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
}

/** Options shared by every load; exported for tests that run the engine elsewhere. */
export const engineOptions = {
  cMapUrl: "/cmaps/",
  cMapPacked: true,
  standardFontDataUrl: "/standard_fonts/",
  wasmUrl: "/wasm/",
  iccUrl: "/iccs/",
  isEvalSupported: false,
  enableXfa: false,
  isOffscreenCanvasSupported: true,
} as const;

/**
 * Loads a document. The engine takes ownership of the buffer it is given, so callers keep
 * their own bytes and pass a copy each time.
 */
export async function loadEngineDocument(bytes: Uint8Array, password?: string): Promise<EngineDocument> {
  configureWorker();
  const task = pdfjs.getDocument({ ...engineOptions, data: bytes.slice(), password: password || undefined });
  const doc = await task.promise;
  keepEveryPageReachable(doc.numPages);
  return doc;
}

let mostPages = 0;

/**
 * The engine keeps one page count for all its documents, set by the last one loaded, and refuses
 * pages beyond it; a short document opened later would cut off a long one. We never reorder pages
 * through the engine, so the count can stay at the largest.
 */
function keepEveryPageReachable(pages: number): void {
  mostPages = Math.max(mostPages, pages);
  pdfjs.PagesMapper.instance.pagesNumber = mostPages;
}

export { pdfjs };
