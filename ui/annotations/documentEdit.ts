// The one road by which features change a document's bytes.
import { texts } from "../i18n";
import { notify } from "../shell/toasts";
import { annotations } from "./annotationStore";

export type Transform = ((bytes: Uint8Array) => Uint8Array | Promise<Uint8Array>) & {
  /** The transform handles encryption itself and gets the bytes as they are. */
  nivraRawBytesEdit?: boolean;
};

/** Runs a transform on plain bytes and encrypts the result again with the document's own key. */
export type SecurityWrapper = (bytes: Uint8Array, password: string | undefined, transform: Transform) => Promise<Uint8Array>;

export interface EditHost {
  /** The current bytes, or null when the document is gone. */
  documentBytes(id: string): Promise<Uint8Array> | null;
  password(id: string): string | undefined;
  replaceDocument(id: string, bytes: Uint8Array): Promise<void>;
}

// The handler loads on the first edit, keeping it out of start-up.
const documentSecurity: SecurityWrapper = async (bytes, password, transform) =>
  (await import("../security/pdfSecurity")).runTransformSecurely(bytes, password, transform);

let securityWrapper: SecurityWrapper = documentSecurity;
let host: EditHost | null = null;
const queues = new Map<string, Promise<unknown>>();

/** Replaces the security wrapper; tests use this. */
export function registerSecurityWrapper(wrapper: SecurityWrapper | null): void {
  securityWrapper = wrapper ?? documentSecurity;
}

export function registerEditHost(editHost: EditHost | null): void {
  host = editHost;
}

export interface EditOptions {
  /** Old page → new page, null for a removed page. */
  pageMap?: (page: number) => number | null;
  /** The caller reports failures itself. */
  quiet?: boolean;
}

async function runEdit(id: string, transform: Transform, options: EditOptions): Promise<boolean> {
  try {
    const read = host?.documentBytes(id);
    if (!host || !read) return true; // the document is gone: nothing to change
    const before = await read;
    const after = transform.nivraRawBytesEdit
      ? await transform(before)
      : await securityWrapper(before, host.password(id), transform);
    const itemsBefore = annotations.list(id);
    await host.replaceDocument(id, after);
    // Only an edit whose bytes loaded becomes undoable.
    annotations.recordFileEdit(id, before, itemsBefore);
    if (options.pageMap) annotations.remapPages(id, options.pageMap);
    return true;
  } catch (error) {
    if (options.quiet) throw error;
    const t = texts();
    const code = error instanceof Error ? error.message : "";
    const message = code === "ENCRYPTED" ? t.annot.encrypted : code === "DAMAGED" ? t.reader.invalidPdf : errorText(error);
    notify(t.annot.editFailed(message), "error");
    return false;
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Changes a document's bytes. Edits of one document run one after another, each starting from
 * the bytes the previous one left, so none silently overwrites another.
 * Resolves to false after showing the failure, or rejects when `quiet` is set.
 */
export function applyDocumentEdit(id: string, transform: Transform, options: EditOptions = {}): Promise<boolean> {
  const previous = queues.get(id) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(() => runEdit(id, transform, options));
  queues.set(id, run);
  void run.finally(() => {
    if (queues.get(id) === run) queues.delete(id);
  }).catch(() => undefined);
  return run;
}
