// Unsaved changes per document id. The annotation tools add their items here later; for now it
// tracks documents whose file content changed (form fields, byte-level edits).
import { createStore, useStore } from "../shell/store";

export const dirtyStore = createStore<ReadonlySet<string>>(new Set());

export function isDirty(id: string): boolean {
  return dirtyStore.get().has(id);
}

export function markFileDirty(id: string): void {
  if (isDirty(id)) return;
  dirtyStore.set((set) => new Set([...set, id]));
}

/** Forgets everything about a document: it was saved, or its tab closed. */
export function clearDocument(id: string): void {
  if (!isDirty(id)) return;
  dirtyStore.set((set) => new Set([...set].filter((x) => x !== id)));
}

export function dirtyDocumentIds(): string[] {
  return [...dirtyStore.get()];
}

export function useIsDirty(id: string): boolean {
  return useStore(dirtyStore, (set) => set.has(id));
}
