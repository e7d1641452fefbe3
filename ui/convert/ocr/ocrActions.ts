// The OCR dialog's state and its run: which pages, skipping those with text, recognizing them,
// and writing one text layer through the document's edit queue, so one undo takes it away.
import { applyDocumentEdit } from "../../document/documentEdit";
import { findDoc } from "../../document/documentStore";
import { registerErrorTexts } from "../../document/errorText";
import { notify } from "../../document/toasts";
import type { OcrLanguage, Recognizer } from "./ocrEngine";
import { abortError, canvasRenderer, measured, pageHasText, raceAbort, recognizePages, type PictureRenderer } from "./recognizePages";
import { ocrTexts } from "./ocrTexts";

registerErrorTexts(() => ({ OCR_CHANGED: ocrTexts().changed }));

export interface OcrChoice {
  readonly pages: readonly number[];
  readonly skipPagesWithText: boolean;
  readonly language: OcrLanguage;
}

export interface OcrStatus {
  readonly text: string;
  /** 0–1, or null while the length of the step is unknown. */
  readonly fraction: number | null;
}

export type OcrOutcome =
  | { readonly kind: "done"; readonly words: number; readonly pages: number }
  | { readonly kind: "allHaveText" }
  | { readonly kind: "noWords" }
  /** The edit failed and its own toast said why. */
  | { readonly kind: "notWritten" };

export interface OcrRunHooks {
  readonly onStatus: (status: OcrStatus) => void;
  /** From here on the run cannot be cancelled. */
  readonly onCommit?: () => void;
  readonly render?: PictureRenderer;
  readonly engine?: (language: OcrLanguage, onProgress: (p: { status: string; progress: number }) => void) => Promise<Recognizer>;
}

export async function runOcr(docId: string, choice: OcrChoice, signal: AbortSignal, hooks: OcrRunHooks): Promise<OcrOutcome> {
  const t = ocrTexts();
  const record = findDoc(docId);
  if (!record) throw abortError();
  const doc = record.pdfDoc;
  let pages = [...choice.pages];
  if (choice.skipPagesWithText) {
    hooks.onStatus({ text: t.checking, fraction: null });
    const keep: number[] = [];
    for (const page of pages) {
      if (signal.aborted) throw abortError();
      if (!(await raceAbort(pageHasText(doc, page), signal))) keep.push(page);
    }
    pages = keep;
    if (pages.length === 0) return { kind: "allHaveText" };
  }
  const results = await recognizePages({
    doc,
    pages,
    language: choice.language,
    signal,
    render: hooks.render ?? canvasRenderer,
    engine: hooks.engine,
    // Two workers keep two cores busy; each holds one page picture at a time.
    workers: Math.min(2, typeof navigator === "undefined" ? 1 : navigator.hardwareConcurrency || 1),
    onProgress: (p) =>
      hooks.onStatus(p.stage === "loading" ? { text: t.loading, fraction: null } : { text: t.recognizing(p.page, p.index, p.count), fraction: p.fraction }),
  });
  if (signal.aborted) throw abortError();
  if (results.length === 0) return { kind: "noWords" };
  hooks.onCommit?.();
  hooks.onStatus({ text: t.adding, fraction: 1 });
  let words = 0;
  // The layer only adds to its pages, so it goes onto whatever bytes the queue holds by then;
  // a page that moved or changed shape meanwhile refuses it.
  const written = await measured("write", () =>
    applyDocumentEdit(docId, async (bytes) => {
      const { writeTextLayer } = await import("./textLayer");
      const layer = await writeTextLayer(bytes, results);
      words = layer.words;
      return layer.bytes;
    }),
  );
  if (!written) return { kind: "notWritten" };
  notify(t.done(words, results.length));
  return { kind: "done", words, pages: results.length };
}
