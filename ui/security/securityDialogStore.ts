// Which security dialog is open, for which document.
import { createStore } from "../document/store";
import type { SecurityMode } from "./securityForm";

export interface OpenSecurityDialog {
  readonly mode: SecurityMode;
  readonly docId: string;
  /** A fresh form for each opening. */
  readonly nonce: number;
}

export const securityDialogStore = createStore<OpenSecurityDialog | null>(null);

let nonce = 0;

export function openSecurityDialog(mode: SecurityMode, docId: string): void {
  securityDialogStore.set({ mode, docId, nonce: ++nonce });
}

export function closeSecurityDialog(): void {
  securityDialogStore.set(null);
}
