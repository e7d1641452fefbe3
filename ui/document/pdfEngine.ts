// The one place that configures the PDF engine. Nothing a PDF carries may run as code:
// no scripting, no XFA; the engine itself compiles nothing with eval.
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
  return task.promise;
}

export { pdfjs };
