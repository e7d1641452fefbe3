// The open summary: when a signed document becomes active, or its bytes are replaced, one toast
// says how its signatures fared; the same text is not repeated for the same document.
import { documentStore } from "../document/documentStore";
import type { EngineDocument } from "../document/pdfEngine";
import { notify } from "../document/toasts";
import { signingTexts } from "../i18n";
import { checkSignatures } from "./signatureCheck";
import { summaryOf } from "./signatureLines";

const announced = new Map<string, string>();

export function startOpenSummary(): () => void {
  let shown: EngineDocument | null = null;
  const look = () => {
    const state = documentStore.get();
    const record = state.documents.find((d) => d.id === state.activeDocId);
    if (!record || record.pdfDoc === shown) return;
    shown = record.pdfDoc;
    const { id, pdfDoc } = record;
    checkSignatures(id, pdfDoc).then(
      (results) => {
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
  return documentStore.subscribe(look);
}
