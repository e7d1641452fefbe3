// The single owner of the open documents, in tab order.
import type { CursorMode, DocumentRecord } from "./documentRecord";
import { createStore, useStore } from "./store";

export interface BusyText {
  readonly key: string;
  readonly text: string;
}

export interface DocumentState {
  readonly documents: readonly DocumentRecord[];
  readonly activeDocId: string | null;
  readonly cursorMode: CursorMode;
  readonly isSidebarOpen: boolean;
  readonly sidebarTab: string;
  /** Work in progress shown as busy toasts, oldest first. */
  readonly busy: readonly BusyText[];
  readonly error: string | null;
}

export const documentStore = createStore<DocumentState>({
  documents: [],
  activeDocId: null,
  cursorMode: "select",
  isSidebarOpen: true,
  sidebarTab: "thumbnails",
  busy: [],
  error: null,
});

export function activeDoc(state: DocumentState = documentStore.get()): DocumentRecord | undefined {
  return state.documents.find((d) => d.id === state.activeDocId);
}

export function findDoc(id: string, state: DocumentState = documentStore.get()): DocumentRecord | undefined {
  return state.documents.find((d) => d.id === id);
}

/** Replaces one record through `change`; nothing happens when the id is gone or nothing changed. */
export function updateRecord(id: string, change: (record: DocumentRecord) => DocumentRecord): void {
  documentStore.set((state) => {
    const index = state.documents.findIndex((d) => d.id === id);
    if (index < 0) return state;
    const next = change(state.documents[index]);
    if (next === state.documents[index]) return state;
    const documents = state.documents.slice();
    documents[index] = next;
    return { ...state, documents };
  });
}

/** The same, for the active document. */
export function updateActive(change: (record: DocumentRecord) => DocumentRecord): void {
  const id = documentStore.get().activeDocId;
  if (id) updateRecord(id, change);
}

export function setCursorMode(cursorMode: CursorMode): void {
  documentStore.set((s) => (s.cursorMode === cursorMode ? s : { ...s, cursorMode }));
}

export function setIsSidebarOpen(value?: boolean): void {
  documentStore.set((s) => ({ ...s, isSidebarOpen: value ?? !s.isSidebarOpen }));
}

export function setSidebarTab(sidebarTab: string): void {
  documentStore.set((s) => ({ ...s, sidebarTab }));
}

/** Shows (or changes) one busy text; each piece of work has its own key. */
export function startBusy(key: string, text: string): void {
  documentStore.set((s) => {
    const index = s.busy.findIndex((b) => b.key === key);
    if (index >= 0 && s.busy[index].text === text) return s;
    const busy = index >= 0 ? s.busy.map((b, i) => (i === index ? { key, text } : b)) : [...s.busy, { key, text }];
    return { ...s, busy };
  });
}

/** Takes away only this work's busy text. */
export function endBusy(key: string): void {
  documentStore.set((s) => (s.busy.some((b) => b.key === key) ? { ...s, busy: s.busy.filter((b) => b.key !== key) } : s));
}

export function setError(error: string | null): void {
  documentStore.set((s) => ({ ...s, error }));
}

export function useDocumentState<T>(select: (state: DocumentState) => T): T {
  return useStore(documentStore, select);
}

export function useActiveDoc(): DocumentRecord | undefined {
  return useDocumentState(activeDoc);
}
