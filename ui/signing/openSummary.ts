// The open summary: when a signed document becomes active, or its bytes are replaced, one toast
// says how its signatures fared; the same text is not repeated for the same document.
import { documentStore } from "../document/documentStore";
import type { EngineDocument } from "../document/pdfEngine";
import { notify } from "../document/toasts";
import { checkSignatures } from "./signatureCheck";

const announced = new Map<string, string>();

// The check reads the whole file through the engine's worker; it waits this long so the first
// page has that worker to itself, as the document store's own background work does.
const AFTER_FIRST_PAINT_MS = 1500;

export function startOpenSummary(): () => void {
  let shown: EngineDocument | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const look = () => {
    const state = documentStore.get();
    const record = state.documents.find((d) => d.id === state.activeDocId);
    if (record?.pdfDoc === shown) return;
    clearTimeout(timer);
    shown = record?.pdfDoc ?? null;
    if (!record) return;
    const { id, pdfDoc } = record;
    timer = setTimeout(() => announce(id, pdfDoc), AFTER_FIRST_PAINT_MS);
  };
  const announce = (id: string, pdfDoc: EngineDocument) => {
    if (shown !== pdfDoc) return;
    // The summary's wording loads with the first check.
    const wording = Promise.all([import("./signatureLines"), import("../i18n/signingTexts")]);
    Promise.all([checkSignatures(id, pdfDoc), wording]).then(
      ([results, [{ summaryOf }, { signingTexts }]]) => {
        // Results for a document that is no longer the active one are dropped.
        if (shown !== pdfDoc) return;
        const summary = summaryOf(results, signingTexts());
        if (!summary || announced.get(id) === summary.text) return;
        announced.set(id, summary.text);
        notify(summary.text, summary.kind);
      },
      () => undefined, // a failed check stays silent here; the panel shows it
    );
  };
  look();
  const stop = documentStore.subscribe(look);
  return () => {
    clearTimeout(timer);
    stop();
  };
}
