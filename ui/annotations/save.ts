// Saving: annotation items are written into the bytes, which go to the opened file or a new one.
import { locale, securityExtras, texts } from "../i18n";
import { insideHost, saveFile, userName, writeOpenedFile } from "../shell/bridge";
import { documentBytes, replaceDocument } from "../shell/documents";
import { activeDoc, findDoc } from "../shell/documentStore";
import { dismissToast, notify } from "../shell/toasts";
import { annotations } from "./annotationStore";
import type { AnnotationItem } from "./items";
import { toolTexts } from "./toolTexts";
import { DEFAULT_AUTHOR } from "./writer/author";

type SaveGuard = (id: string) => Promise<boolean>;
let saveGuard: SaveGuard = async () => true;

/** The signed-document check that may stop a save; without one every save goes ahead. */
export function registerSaveGuard(guard: SaveGuard | null): void {
  saveGuard = guard ?? (async () => true);
}

/** Lets the busy toast paint before the writer takes the thread. */
const nextFrame = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// The writer and the security handler load on the first save, keeping them out of start-up.
async function writeSecurely(bytes: Uint8Array, password: string | undefined, items: readonly AnnotationItem[]): Promise<Uint8Array> {
  const [{ writeAnnotationItems }, { runTransformSecurely }] = await Promise.all([import("./writer"), import("../security/pdfSecurity")]);
  const author = (await userName()) || DEFAULT_AUTHOR;
  return runTransformSecurely(bytes, password, (plain) => writeAnnotationItems(plain, items, author, { locale: locale() }));
}

/** RC4 is kept so the file keeps its own key, but the user hears that it is weak. */
async function warnIfWeak(bytes: Uint8Array, password: string | undefined): Promise<void> {
  try {
    const { inspectSecurity, isEncrypted } = await import("../security/pdfSecurity");
    if (isEncrypted(bytes) && (await inspectSecurity(bytes, password ?? "")).weak) notify(securityExtras().weakAtSave);
  } catch {
    // Only a hint.
  }
}

function fileNameOf(path: string, fallback: string): string {
  return path.split(/[\\/]/).pop() || fallback;
}

/** Saves the document (default the active one); resolves to false when it failed or was cancelled. */
export async function saveDocument(saveAs: boolean, id?: string): Promise<boolean> {
  const record = id === undefined ? activeDoc() : findDoc(id);
  if (!record) return false;
  const t = texts();
  const items = annotations.list(record.id);
  if (annotations.isDirty(record.id) && !(await saveGuard(record.id))) return false;
  const busy = notify(toolTexts().saving(record.name), "busy");
  try {
    await nextFrame();
    const bytes = await documentBytes(record);
    const out = items.length > 0 ? await writeSecurely(bytes, record.password, items) : bytes;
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
    if (items.length > 0 || moved) await replaceDocument(record.id, out, moved ? { path: destination, name: fileName } : undefined);
    annotations.clear(record.id);
    notify(t.annot.saved(fileName));
    void warnIfWeak(out, record.password);
    return true;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    notify(t.annot.saveFailed(message === "ENCRYPTED" ? t.annot.encrypted : message), "error");
    return false;
  } finally {
    dismissToast(busy);
  }
}
