// Page marks as document edits: adding from the dialog, removing from the ribbon.
import { applyDocumentEdit } from "../../document/documentEdit";
import { documentBytes } from "../../document/documents";
import { plainBytesForReading } from "../../document/documentSecurity";
import { findDoc } from "../../document/documentStore";
import { createStore, useStore } from "../../document/store";
import { notify } from "../../document/toasts";
import type { MarkKind } from "./markOps";
import type { MarksForm, MarksMode } from "./marksForm";

export interface OpenMarksDialog {
  readonly mode: MarksMode;
  readonly docId: string;
  readonly nonce: number;
}

// The writer and its fonts load with the first mark added or removed.
const markOps = () => import("./markOps");

export const marksDialogStore = createStore<OpenMarksDialog | null>(null);
let nonce = 0;

export function openMarksDialog(mode: MarksMode, docId: string): void {
  marksDialogStore.set({ mode, docId, nonce: ++nonce });
}

export function closeMarksDialog(): void {
  marksDialogStore.set(null);
}

/** Runs the add operation; resolves to true when the document changed. */
export async function applyMarks(docId: string, form: MarksForm, fileName: string, date: string): Promise<boolean> {
  const record = findDoc(docId);
  const { formPages, headerFooterOptions, watermarkOptions } = await import("./marksForm");
  const pages = record ? formPages(form, record.pageCount) : null;
  if (!record || !pages) return false;
  const done = await applyDocumentEdit(docId, async (plain) => {
    const { addHeaderFooter, addWatermark } = await markOps();
    return form.mode === "watermark" ? addWatermark(plain, watermarkOptions(form, pages)) : addHeaderFooter(plain, headerFooterOptions(form, pages, fileName, date));
  });
  if (done) notify((await import("../pagesTexts")).pagesTexts().added(pages.length));
  return done;
}

export const removingStore = createStore(false);

export function useRemoving(): boolean {
  return useStore(removingStore, (r) => r);
}

/** Counts first, so a document without marks of the kind says so and stays unchanged. */
export async function removeMarksOf(docId: string, kind: MarkKind): Promise<void> {
  const record = findDoc(docId);
  if (!record || removingStore.get()) return;
  removingStore.set(true);
  try {
    const t = (await import("../pagesTexts")).pagesTexts();
    let count: number | null = null;
    try {
      const bytes = await documentBytes(record);
      const plain = await plainBytesForReading(bytes, record.password).catch(() => bytes);
      count = (await (await markOps()).countMarks(plain))[kind];
    } catch {
      count = null;
    }
    if (count === 0) {
      notify(kind === "Watermark" ? t.noWatermark : kind === "HeaderFooter" ? t.noHeaderFooter : t.noBates);
      return;
    }
    let stuck = 0;
    const done = await applyDocumentEdit(docId, async (plain) => {
      const result = await (await markOps()).removeMarks(plain, kind);
      stuck = result.stuck;
      return result.bytes;
    });
    if (!done) return;
    notify(t.removed(count ?? 0));
    if (stuck > 0) notify(t.notRemoved(stuck));
  } finally {
    removingStore.set(false);
  }
}
