// Whether the OCR dialog is open, and for which document. Kept apart from the run, so the
// button and the shell carry no recognition code.
import { createStore, useStore } from "../../document/store";

export interface OcrDialogState {
  readonly docId: string;
  readonly nonce: number;
}

export const ocrDialogStore = createStore<OcrDialogState | null>(null);
let nonce = 0;

export function openOcrDialog(docId: string): void {
  ocrDialogStore.set({ docId, nonce: ++nonce });
}

export function closeOcrDialog(): void {
  ocrDialogStore.set(null);
}

export function useOcrDialog(): OcrDialogState | null {
  return useStore(ocrDialogStore, (s) => s);
}
