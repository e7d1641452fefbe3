// The application's read-aloud: the controller on the webview's synthesizer, bound to the document store.
import { texts } from "../../i18n";
import { activeDoc, documentStore } from "../../document/documentStore";
import type { EngineDocument } from "../../document/pdfEngine";
import { useStore } from "../../document/store";
import { notify } from "../../document/toasts";
import { goToPage } from "../viewActions";
import { createReadAloud, type ReadAloudState, type SynthesizerLike, type UtteranceLike } from "./readAloud";
import { pageTextLines } from "./textLines";

type Voice = SpeechSynthesisVoice;

const synth: SpeechSynthesis | null =
  typeof globalThis.speechSynthesis === "object" && globalThis.speechSynthesis !== null && typeof SpeechSynthesisUtterance === "function"
    ? globalThis.speechSynthesis
    : null;

export const readAloud = createReadAloud<Voice>({
  synth: synth as unknown as SynthesizerLike<Voice> | null,
  utterance: (text) => new SpeechSynthesisUtterance(text) as unknown as UtteranceLike<Voice>,
  lines: (doc, page) => pageTextLines(doc as EngineDocument, page),
});

export function useReadAloud<T>(select: (state: ReadAloudState<Voice>) => T): T {
  return useStore(readAloud.store, select);
}

/** The engine document being read, to notice its tab closing or its bytes being replaced. */
let readEngine: EngineDocument | null = null;
let watching = false;

function stopWhenDocumentGoes(): void {
  if (watching) return;
  watching = true;
  documentStore.subscribe(() => {
    const { status, docId } = readAloud.store.get();
    if (status === "idle") return;
    const record = documentStore.get().documents.find((d) => d.id === docId);
    if (!record || record.pdfDoc !== readEngine) readAloud.stop();
  });
  // A finished reading holds no engine document, so a closed one can go.
  readAloud.store.subscribe(() => {
    if (readAloud.store.get().status === "idle") readEngine = null;
  });
}

/** Reads the active document aloud from its current page, the view following each new page. */
export function readActiveDocument(toEnd: boolean): void {
  const doc = activeDoc();
  if (!doc || !synth) return;
  const id = doc.id;
  stopWhenDocumentGoes();
  void readAloud.start(
    id,
    doc.pdfDoc,
    doc.currentPage,
    toEnd,
    (page) => goToPage(page, undefined, id),
    () => notify(texts().feat.read.noText),
  );
  // After the start's own stop of an earlier reading, which lets go of that one's engine.
  readEngine = doc.pdfDoc;
}

export const readingActive = () => readAloud.store.get().status !== "idle";

// Leaving the page must not leave the engine talking.
if (typeof window !== "undefined") window.addEventListener("pagehide", () => readAloud.stop());

/** The page being read in this document, or null when it is not being read (for the status bar). */
export function useReadingPage(docId: string | undefined): number | null {
  return useReadAloud((s) => (s.status !== "idle" && s.docId === docId ? s.page : null));
}
