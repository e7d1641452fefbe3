// The Manage group's work: FDF export and import, the comment summary and flattening, with the
// toasts and the question the user sees.
import { annotations } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { askDialog, insideHost, saveFile } from "../../document/bridge";
import type { DocumentRecord } from "../../document/documentRecord";
import { applyDocumentEdit, runInDocumentQueue } from "../../document/documentEdit";
import { plainBytesForReading } from "../../document/documentSecurity";
import { findDoc } from "../../document/documentStore";
import { documentBytes, openFromFile } from "../../document/documents";
import { errorText } from "../../document/errorText";
import { createStore } from "../../document/store";
import { notify } from "../../document/toasts";
import { locale, texts } from "../../i18n";
import { commentAuthor } from "../commentAuthor";
import { commentsTexts } from "../comments/commentsTexts";
import "../comments/commentActions";

/** True while one of the Manage commands runs; its buttons wait. */
export const manageBusy = createStore(false);

function baseName(name: string): string {
  return name.replace(/\.pdf$/i, "");
}

async function withBusy<T>(work: () => Promise<T>): Promise<T | undefined> {
  if (manageBusy.get()) return undefined;
  manageBusy.set(true);
  try {
    return await work();
  } finally {
    manageBusy.set(false);
  }
}

function couldNotFinish(error: unknown): void {
  if (error instanceof Error && error.name === "AbortError") return;
  notify(commentsTexts().couldNotFinish(errorText(error)), "error");
}

/** Plain bytes with the given unsaved items written in. */
async function prepared(record: DocumentRecord, items: readonly AnnotationItem[]): Promise<Uint8Array> {
  const plain = await plainBytesForReading(await documentBytes(record), record.password);
  if (items.length === 0) return plain;
  const { writeAnnotationItems } = await import("../writer");
  return writeAnnotationItems(plain, items, await commentAuthor(), { locale: locale() });
}

export function exportComments(docId: string): Promise<void> {
  return withBusy(async () => {
    try {
      const out = await runInDocumentQueue(docId, async () => {
        const record = findDoc(docId);
        if (!record) return null;
        const plain = await prepared(record, annotations.list(docId));
        const { exportFdf } = await import("./fdf");
        return { ...(await exportFdf(plain, record.name)), name: record.name };
      });
      if (!out) return;
      const s = commentsTexts();
      if (out.count === 0) return void notify(s.noCommentsInDocument);
      const path = await saveFile(`${baseName(out.name)}.fdf`, out.bytes);
      if (path) notify(s.exported(out.count));
    } catch (error) {
      couldNotFinish(error);
    }
  }) as Promise<void>;
}

export function importComments(docId: string, file: { arrayBuffer(): Promise<ArrayBuffer> }): Promise<void> {
  return withBusy(async () => {
    const fdf = new Uint8Array(await file.arrayBuffer());
    let count = 0;
    try {
      await applyDocumentEdit(
        docId,
        async (plain) => {
          const { importFdf } = await import("./fdf");
          const result = await importFdf(plain, fdf);
          count = result.count;
          return result.bytes;
        },
        { quiet: true },
      );
      notify(commentsTexts().imported(count));
    } catch (error) {
      if (error instanceof Error && error.message === "NOT_FDF") notify(commentsTexts().notFdf, "error");
      else notify(texts().annot.editFailed(errorText(error)), "error");
    }
  }) as Promise<void>;
}

export function summarizeComments(docId: string): Promise<void> {
  return withBusy(async () => {
    try {
      const record = findDoc(docId);
      if (!record) return;
      const plain = await runInDocumentQueue(docId, () => prepared(record, annotations.list(docId)));
      const [{ summaryEntries, buildSummary }, { loadEngineDocument }] = await Promise.all([import("./summary"), import("../../document/pdfEngine")]);
      const engine = await loadEngineDocument(plain);
      let entries;
      try {
        entries = await summaryEntries(engine, (ms) => new Date(ms).toLocaleString());
      } finally {
        void engine.loadingTask.destroy();
      }
      const s = commentsTexts();
      if (entries.length === 0) return void notify(s.noCommentsInDocument);
      const bytes = await buildSummary(entries, record.name, {
        title: s.summaryTitle,
        file: s.summaryFile,
        created: s.summaryCreated,
        count: s.summaryCount,
        page: s.page,
        unknownAuthor: s.unknownAuthor,
        kind: (subtype) => (s.subtypes as Record<string, string>)[subtype] ?? subtype,
      });
      const name = s.summaryName(baseName(record.name));
      await openFromFile({ name, arrayBuffer: async () => bytes.slice().buffer });
    } catch (error) {
      couldNotFinish(error);
    }
  }) as Promise<void>;
}

async function confirmFlatten(count: number): Promise<boolean> {
  const s = commentsTexts();
  const message = s.flattenAsk(count);
  if (!insideHost) return window.confirm(message);
  return askDialog(message, { title: s.flattenTitle, kind: "warning", okLabel: s.flattenButton, cancelLabel: s.cancel });
}

export function flattenComments(docId: string): Promise<void> {
  return withBusy(async () => {
    const s = commentsTexts();
    // Redaction marks stay unsaved: flattening must not burn them in without applying them.
    const items = annotations.list(docId).filter((i) => i.kind !== "redact");
    let count: number;
    try {
      const record = findDoc(docId);
      if (!record) return;
      const plain = await runInDocumentQueue(docId, () => prepared(record, items));
      const { flattenBytes } = await import("./flatten");
      count = (await flattenBytes(plain)).count;
    } catch (error) {
      return couldNotFinish(error);
    }
    if (count === 0) return void notify(s.nothingToFlatten);
    if (!(await confirmFlatten(count))) return;
    let skipped = 0;
    const ok = await applyDocumentEdit(docId, async (plain) => {
      const [{ flattenBytes }, written] = await Promise.all([
        import("./flatten"),
        items.length === 0 ? plain : import("../writer").then(async (w) => w.writeAnnotationItems(plain, items, await commentAuthor(), { locale: locale() })),
      ]);
      const result = await flattenBytes(written);
      skipped = result.skipped;
      return result.bytes;
    });
    if (!ok) return;
    annotations.dropSilently(
      docId,
      items.map((i) => i.id),
    );
    notify(s.flattened(count));
    if (skipped > 0) notify(s.flattenSkipped(skipped));
  }) as Promise<void>;
}
