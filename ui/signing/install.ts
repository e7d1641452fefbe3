// Signature checking joins the app: the save guard, the open summary and Escape for the panel.
import { registerSaveGuard } from "../document/saving";
import { addKeyHandler, dialogOpen, isField } from "../document/keys";
import { startOpenSummary } from "./openSummary";
import { signedDocumentGuard } from "./saveGuard";
import { signaturesPanelShown, toggleSignaturesPanel } from "./signaturesPanel";

export function installSigning(): () => void {
  registerSaveGuard(signedDocumentGuard);
  const stopSummary = startOpenSummary();
  const stopKeys = addKeyHandler((e) => {
    if (e.key !== "Escape" || !signaturesPanelShown() || dialogOpen() || isField(e.target)) return false;
    toggleSignaturesPanel();
    return true;
  });
  return () => {
    stopKeys();
    stopSummary();
    registerSaveGuard(null);
  };
}
