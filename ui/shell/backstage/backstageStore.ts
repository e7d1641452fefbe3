// Whether the backstage (the File screen) is shown, and on which page.
import { documentStore } from "../../document/documentStore";
import { createStore, useStore } from "../../document/store";

export type BackstagePage = "info" | "open" | "recent" | "save" | "convert" | "settings" | "about";

export interface BackstageState {
  readonly open: boolean;
  readonly page: BackstagePage;
}

export const backstageStore = createStore<BackstageState>({ open: false, page: "recent" });

const needsDocument: ReadonlySet<BackstagePage> = new Set(["info", "save", "convert"]);

export function pageNeedsDocument(page: BackstagePage): boolean {
  return needsDocument.has(page);
}

/** Pages that need a document show the recent list without one. */
export function openBackstage(page: BackstagePage): void {
  const shown = needsDocument.has(page) && !documentStore.get().activeDocId ? "recent" : page;
  backstageStore.set({ open: true, page: shown });
}

/** The File button and Alt+F: the document's info, else the recent list. */
export function openFilePage(): void {
  openBackstage(documentStore.get().activeDocId ? "info" : "recent");
}

export function closeBackstage(): void {
  backstageStore.set((s) => (s.open ? { ...s, open: false } : s));
}

export function isBackstageOpen(): boolean {
  return backstageStore.get().open;
}

export function useBackstage<T>(select: (state: BackstageState) => T): T {
  return useStore(backstageStore, select);
}
