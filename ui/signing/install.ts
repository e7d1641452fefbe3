// Signing joins the app: the save guard, the open summary, Escape for the panel and for box
// placement, the placement layer, and placement dropped when the active document changes.
import { registerSaveGuard } from "../document/saving";
import { addKeyHandler, dialogOpen, isField } from "../document/keys";
import { documentStore } from "../document/documentStore";
import { addPageOverlay } from "../document/pageOverlays";
import { startOpenSummary } from "./openSummary";
import { cancelPlacement } from "./signCommands";
import { lazyPart } from "../kit/loadOnFirstUse";
import { signUi } from "./signSession";
import { signaturesPanelShown, toggleSignaturesPanel } from "./signaturesPanel";

const SignPlacementLayer = lazyPart(() => import("./SignPlacementLayer").then((m) => m.SignPlacementLayer));

export function installSigning(): () => void {
  // The guard and its texts load with the first save.
  registerSaveGuard(async (id, saveAs) => (await import("./saveGuard")).signedDocumentGuard(id, saveAs));
  const stopSummary = startOpenSummary();
  const stopLayer = addPageOverlay(SignPlacementLayer);
  const stopKeys = addKeyHandler((e) => {
    if (e.key !== "Escape" || dialogOpen() || isField(e.target)) return false;
    if (cancelPlacement()) return true;
    if (!signaturesPanelShown()) return false;
    toggleSignaturesPanel();
    return true;
  });
  let active = documentStore.get().activeDocId;
  const stopActive = documentStore.subscribe(() => {
    const next = documentStore.get().activeDocId;
    if (next === active) return;
    active = next;
    const ui = signUi.get();
    if (ui.placingDocId || ui.target) signUi.set((s) => ({ ...s, placingDocId: null, target: null }));
  });
  return () => {
    stopActive();
    stopKeys();
    stopLayer();
    stopSummary();
    registerSaveGuard(null);
  };
}
