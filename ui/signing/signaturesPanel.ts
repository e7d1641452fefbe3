// The Signatures tab of the sidebar, and the command that opens and closes it.
import { documentStore, setIsSidebarOpen, setSidebarTab } from "../document/documentStore";
import { frameExtras } from "../i18n";
import type { SidebarPanel } from "../kit/sidebarPanel";
import { lazyPart } from "../kit/loadOnFirstUse";

export const SIGNATURES_TAB = "signatures";

export const signaturesPanel: SidebarPanel = {
  id: SIGNATURES_TAB,
  icon: "M12 3l7 3v5c0 4.5-3 8.5-7 10-4-1.5-7-5.5-7-10V6zM9 12l2 2 4-4",
  title: () => frameExtras().signatures,
  Panel: lazyPart(() => import("./SignaturesPanel").then((m) => m.SignaturesPanel)),
  perDocument: true,
};

export function signaturesPanelShown(): boolean {
  const s = documentStore.get();
  return s.isSidebarOpen && s.sidebarTab === SIGNATURES_TAB;
}

/** The Signatures command: shows the panel, or closes it when it is already shown. */
export function toggleSignaturesPanel(): void {
  if (signaturesPanelShown()) {
    setIsSidebarOpen(false);
    return;
  }
  setSidebarTab(SIGNATURES_TAB);
  setIsSidebarOpen(true);
}
