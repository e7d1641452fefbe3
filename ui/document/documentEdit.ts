// The one road by which a document's bytes change: edits and saves of one document run one after
// another, each starting from the bytes the previous one left.
import { texts } from "../i18n";
import { annotations } from "./annotationStore";
import { documentBytes, replaceDocument } from "./documents";
import { runTransformSecurely, type DocumentTransform } from "./documentSecurity";
import { findDoc } from "./documentStore";
import { errorText } from "./errorText";
import { notify } from "./toasts";

export type Transform = DocumentTransform;

export interface EditHost {
  /** The current bytes, or null when the document is gone. */
  documentBytes(id: string): Promise<Uint8Array> | null;
  password(id: string): string | undefined;
  replaceDocument(id: string, bytes: Uint8Array): Promise<void>;
}

const storeHost: EditHost = {
  documentBytes: (id) => {
    const record = findDoc(id);
    return record ? documentBytes(record) : null;
  },
  password: (id) => findDoc(id)?.password,
  replaceDocument: (id, bytes) => replaceDocument(id, bytes),
};

let host: EditHost = storeHost;
const queues = new Map<string, Promise<unknown>>();

/** Replaces where edits read and put bytes; tests use this. */
export function registerEditHost(editHost: EditHost | null): void {
  host = editHost ?? storeHost;
}

/**
 * Runs `work` after everything queued earlier for the document has settled. Saves go through here
 * too, so a save writes exactly the edits made before it and none made after it.
 */
export function runInDocumentQueue<T>(id: string, work: () => Promise<T>): Promise<T> {
  const previous = queues.get(id) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(work);
  queues.set(id, run);
  void run
    .finally(() => {
      if (queues.get(id) === run) queues.delete(id);
    })
    .catch(() => undefined);
  return run;
}

export interface EditOptions {
  /** Old page → new page, null for a removed page. */
  pageMap?: (page: number) => number | null;
  /** The caller reports failures itself. */
  quiet?: boolean;
}

async function runEdit(id: string, transform: Transform, options: EditOptions): Promise<boolean> {
  try {
    const read = host.documentBytes(id);
    if (!read) return true; // the document is gone: nothing to change
    const before = await read;
    const after = await runTransformSecurely(before, host.password(id), transform);
    const itemsBefore = annotations.list(id);
    await host.replaceDocument(id, after);
    // Only an edit whose bytes loaded becomes undoable.
    annotations.recordFileEdit(id, before, itemsBefore);
    if (options.pageMap) annotations.remapPages(id, options.pageMap);
    return true;
  } catch (error) {
    if (options.quiet) throw error;
    notify(texts().annot.editFailed(errorText(error)), "error");
    return false;
  }
}

/**
 * Changes a document's bytes. Resolves to false after showing the failure, or rejects when
 * `quiet` is set.
 */
export function applyDocumentEdit(id: string, transform: Transform, options: EditOptions = {}): Promise<boolean> {
  return runInDocumentQueue(id, () => runEdit(id, transform, options));
}

/**
 * Undo waits its turn like an edit. Run beside an edit, the undo's reload could land after the
 * edit's own and bring back the bytes that edit removed (a redaction, say) once it had reported.
 */
export function undoDocumentEdit(id: string): Promise<boolean> {
  return runInDocumentQueue(id, () => annotations.undo(id));
}
