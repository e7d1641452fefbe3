// Which document the print dialog is open for.
import { createStore } from "../document/store";

export interface OpenPrintDialog {
  readonly docId: string;
  /** A fresh dialog for each opening. */
  readonly nonce: number;
}

export const printDialogStore = createStore<OpenPrintDialog | null>(null);

let nonce = 0;

export function openPrintDialog(docId: string): void {
  printDialogStore.set({ docId, nonce: ++nonce });
}

export function closePrintDialog(): void {
  printDialogStore.set(null);
}
