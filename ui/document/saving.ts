// Saving: in place, Save As and Save a Copy. Every save waits its turn in the document's queue,
// writes the unsaved items into the bytes, and checks the new bytes before any file is touched.
import { documentTexts, texts } from "../i18n";
import { annotations } from "./annotationStore";
import type { AnnotationItem } from "./annotationItems";
import { insideHost, saveFile, writeOpenedFile } from "./bridge";
import type { DocumentRecord } from "./documentRecord";
import { runInDocumentQueue } from "./documentEdit";
import { documentSecurity, runTransformSecurely } from "./documentSecurity";
import { activeDoc, endBusy, findDoc, startBusy } from "./documentStore";
import { commitReplacement, discardReplacement, documentBytes, loadReplacement, type Replacement } from "./documents";
import { errorText } from "./errorText";
import { appendsChanges } from "./pdf/signedBytes";
import { notify } from "./toasts";

/**
 * Writes annotation items into plain bytes; registered by the annotations feature. With
 * `asUpdate` the result is the input bytes unchanged followed by one incremental update.
 */
export type ItemsWriter = (plainBytes: Uint8Array, items: readonly AnnotationItem[], mode?: { asUpdate: boolean }) => Promise<Uint8Array>;

/**
 * Asked before a changed document is saved: go ahead, stop, or save to a new file instead (which
 * keeps the file on disk as it was).
 */
export type SaveGuard = (id: string, saveAs: boolean) => Promise<boolean | "saveAs">;

let itemsWriter: ItemsWriter | null = null;
let saveGuard: SaveGuard = async () => true;

export function registerItemsWriter(writer: ItemsWriter | null): void {
  itemsWriter = writer;
}

/** The signed-document check that may stop a save; without one every save goes ahead. */
export function registerSaveGuard(guard: SaveGuard | null): void {
  saveGuard = guard ?? (async () => true);
}

/** Lets the busy toast paint before the writer takes the thread. */
const nextFrame = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Whether these items are appended after the unchanged bytes instead of rewriting them: the
 * document is signed and not protected, and every item is an annotation (a text correction
 * paints over the page itself).
 */
export async function appendsItems(bytes: Uint8Array, items: readonly AnnotationItem[], password: string | undefined): Promise<boolean> {
  if (items.length === 0 || items.some((item) => item.kind === "textEdit")) return false;
  return password === undefined && (await appendsChanges(bytes));
}

/** For the save guard: whether saving this document now would keep its signatures' bytes. */
export async function savesAsUpdate(id: string): Promise<boolean> {
  const record = findDoc(id);
  if (!record) return false;
  return appendsItems(await documentBytes(record), annotations.list(id), record.password);
}

/**
 * The document's bytes with the given items written in, through its own protection. Used by
 * saving, Save a Copy and printing with markups. A signed document gets its annotations as an
 * incremental update, so its signatures stay valid.
 */
export async function bytesWithItems(record: DocumentRecord, items: readonly AnnotationItem[]): Promise<Uint8Array> {
  const bytes = await documentBytes(record);
  if (items.length === 0) return bytes;
  const writer = itemsWriter;
  if (!writer) throw new Error("NO_ITEMS_WRITER");
  if (await appendsItems(bytes, items, record.password)) return writer(bytes, items, { asUpdate: true });
  return runTransformSecurely(bytes, record.password, (plain) => writer(plain, items));
}

/**
 * Loads the new bytes before anything is written: they must parse, open with the document's
 * password and keep its pages. A failure leaves every file as it was.
 */
async function verified(record: DocumentRecord, bytes: Uint8Array): Promise<Replacement> {
  let replacement: Replacement;
  try {
    replacement = await loadReplacement(record.id, bytes);
  } catch {
    throw new Error("UNREADABLE_RESULT");
  }
  if (replacement.doc.numPages !== record.pageCount) {
    discardReplacement(replacement);
    throw new Error("UNREADABLE_RESULT");
  }
  return replacement;
}

async function showSaveHint(bytes: Uint8Array, password: string | undefined): Promise<void> {
  try {
    const hint = await documentSecurity().saveHint(bytes, password);
    if (hint) notify(hint);
  } catch {
    // Only a hint.
  }
}

function fileNameOf(path: string, fallback: string): string {
  return path.split(/[\\/]/).pop() || fallback;
}

async function saveInQueue(id: string, saveAs: boolean): Promise<boolean> {
  const record = findDoc(id);
  if (!record) return false;
  // Read here, after the edits queued before this save: exactly these items are written.
  const items = annotations.list(id);
  const out = await bytesWithItems(record, items);
  const replacement = await verified(record, out);
  let committed = false;
  try {
    let destination: string;
    if (!saveAs && record.path && insideHost) {
      await writeOpenedFile(record.path, out);
      destination = record.path;
    } else {
      const chosen = await saveFile(record.name, out);
      if (!chosen) return false;
      destination = chosen;
    }
    const fileName = fileNameOf(destination, record.name);
    const moved = insideHost && destination !== record.path;
    if (items.length > 0 || moved) {
      commitReplacement(id, replacement, moved ? { path: destination, name: fileName } : undefined);
      committed = true;
    }
    annotations.clearSaved(id, items);
    notify(texts().annot.saved(fileName));
    void showSaveHint(out, replacement.password);
    return true;
  } finally {
    if (!committed) discardReplacement(replacement);
  }
}

let saves = 0;

/** Saves the document (default the active one); resolves to false when it failed or was cancelled. */
export async function saveDocument(saveAs: boolean, id?: string): Promise<boolean> {
  const record = id === undefined ? activeDoc() : findDoc(id);
  if (!record) return false;
  if (annotations.isDirty(record.id)) {
    const verdict = await saveGuard(record.id, saveAs);
    if (verdict === false) return false;
    if (verdict === "saveAs") saveAs = true;
  }
  // Shown until the save ends, however long the writer and the check take.
  const busyKey = `save:${record.id}:${++saves}`;
  startBusy(busyKey, documentTexts().saving(record.name));
  try {
    await nextFrame();
    return await runInDocumentQueue(record.id, () => saveInQueue(record.id, saveAs));
  } catch (error) {
    notify(texts().annot.saveFailed(errorText(error)), "error");
    return false;
  } finally {
    endBusy(busyKey);
  }
}

/**
 * Save a Copy: the current bytes with the unsaved items go to a new file; the open document, its
 * path and its unsaved state stay as they are. Resolves to the chosen path, or null when cancelled.
 */
export async function saveCopy(id: string): Promise<string | null> {
  return runInDocumentQueue(id, async () => {
    const record = findDoc(id);
    if (!record) return null;
    const out = await bytesWithItems(record, annotations.list(id));
    discardReplacement(await verified(record, out));
    return saveFile(record.name, out);
  });
}
