// The Digital Signature commands: Sign (box placement), Invisible, New ID, and leaving placement.
import { activeDoc, setCursorMode } from "../document/documentStore";
import { notify } from "../document/toasts";
import { signUi } from "./signSession";

/** Sign: enters box placement on the active document, or leaves it when already on. */
// The texts load with the first placement, not with the app; the ribbon that starts one has them ready.
const signTexts = () => import("../i18n/signTexts").then((m) => m.signTexts());

export function toggleSignPlacement(): void {
  const doc = activeDoc();
  if (!doc) return;
  if (signUi.get().placingDocId) {
    signUi.set((s) => ({ ...s, placingDocId: null }));
    return;
  }
  setCursorMode("select");
  signUi.set((s) => ({ ...s, placingDocId: doc.id, target: null }));
  void signTexts().then((t) => notify(t.placementNote));
}

export function signInvisibly(): void {
  const doc = activeDoc();
  if (!doc) return;
  signUi.set((s) => ({ ...s, placingDocId: null, target: { docId: doc.id, page: doc.currentPage, rect: null } }));
}

export function createNewId(): void {
  signUi.set((s) => ({ ...s, creating: true }));
}

/** Escape during placement. */
export function cancelPlacement(): boolean {
  if (!signUi.get().placingDocId) return false;
  signUi.set((s) => ({ ...s, placingDocId: null }));
  void signTexts().then((t) => notify(t.placementCancelled));
  return true;
}
