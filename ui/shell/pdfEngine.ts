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
  return task.promise;
}

/** True for the engine's wrong-or-missing-password failure. */
export function isPasswordError(error: unknown): boolean {
  return (error as { name?: string } | null)?.name === "PasswordException";
}

/** Quick test whether bytes are encrypted: the name /Encrypt followed by white space or a digit. */
export function looksEncrypted(bytes: Uint8Array): boolean {
  const needle = [0x2f, 0x45, 0x6e, 0x63, 0x72, 0x79, 0x70, 0x74]; // "/Encrypt"
  outer: for (let i = 0; i + needle.length < bytes.length; i++) {
    for (let j = 0; j < needle.length; j++) if (bytes[i + j] !== needle[j]) continue outer;
    const next = bytes[i + needle.length];
    if (next === 0x20 || next === 0x09 || next === 0x0d || next === 0x0a || (next >= 0x30 && next <= 0x39)) return true;
  }
  return false;
}

export { pdfjs };
