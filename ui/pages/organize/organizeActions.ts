// The Organize tab's page commands: which pages they apply to, and each command run as an
// undoable edit (rotate, delete, insert) or as a new file (extract).
import { askDialog, openFileDialog, readOpenedFile, saveFile } from "../../document/bridge";
import type { DocumentRecord } from "../../document/documentRecord";
import { applyDocumentEdit, runInDocumentQueue } from "../../document/documentEdit";
import { documentBytes } from "../../document/documents";
import { findDoc } from "../../document/documentStore";
import { errorText } from "../../document/errorText";
import { parsePageRange } from "../../document/pageRange";
import { createStore, useStore } from "../../document/store";
import { notify } from "../../document/toasts";
import { pagesTexts } from "../pagesTexts";

export type RangeMode = "current" | "all" | "custom";

export interface OrganizeRange {
  readonly mode: RangeMode;
  readonly text: string;
}

export const organizeRange = createStore<OrganizeRange>({ mode: "current", text: "" });

export function useOrganizeRange(): OrganizeRange {
  return useStore(organizeRange, (r) => r);
}

export function setRangeMode(mode: RangeMode): void {
  organizeRange.set((r) => ({ ...r, mode }));
}

export function setRangeText(text: string): void {
  organizeRange.set({ mode: "custom", text });
}

/** The chosen pages of a document, or null while the custom text is invalid. */
export function chosenPages(range: OrganizeRange, record: Pick<DocumentRecord, "currentPage" | "pageCount">): number[] | null {
  if (range.mode === "current") return [record.currentPage];
  if (range.mode === "all") return Array.from({ length: record.pageCount }, (_, i) => i + 1);
  return parsePageRange(range.text, record.pageCount);
}

export type OrganizeAction = "rotateLeft" | "rotateRight" | "delete" | "extract" | "insert";

function failureText(error: unknown): string {
  const t = pagesTexts();
  const code = error instanceof Error ? error.message : "";
  if (code === "ALL_PAGES") return t.cannotDeleteAll;
  return t.failed(code === "ENCRYPTED" ? t.encrypted : errorText(error));
}

// The page writer loads with the first page tool used.
const organizeOps = () => import("./organizeOps");

/** A document name without a final ".pdf", in any case. */
export function baseName(name: string): string {
  return name.replace(/\.pdf$/i, "");
}

async function rotate(record: DocumentRecord, pages: readonly number[], delta: number): Promise<void> {
  await applyDocumentEdit(record.id, async (plain) => (await organizeOps()).rotatePages(plain, pages, delta), { quiet: true });
  notify(pagesTexts().rotated(pages.length));
}

async function remove(record: DocumentRecord, pages: readonly number[]): Promise<void> {
  const t = pagesTexts();
  if (pages.length >= record.pageCount) {
    notify(t.cannotDeleteAll, "error");
    return;
  }
  const sure = await askDialog(t.deleteAsk(pages.length), { title: t.deleteButton, kind: "warning", okLabel: t.deleteButton, cancelLabel: t.cancel });
  if (!sure) return;
  const { deletePages, pageMapAfterDelete } = await organizeOps();
  await applyDocumentEdit(record.id, (plain) => deletePages(plain, pages), { quiet: true, pageMap: pageMapAfterDelete(pages) });
  notify(t.deleted(pages.length));
}

async function insert(record: DocumentRecord): Promise<void> {
  const t = pagesTexts();
  const [path] = await openFileDialog({
    multiple: true,
    filters: [
      { name: t.pdfFiles, extensions: ["pdf"] },
      { name: t.allFiles, extensions: ["*"] },
    ],
  });
  if (!path) return;
  const { insertPages, pageMapAfterInsert } = await organizeOps();
  const other = new Uint8Array(await readOpenedFile(path));
  const after = record.currentPage;
  let count = 0;
  await applyDocumentEdit(
    record.id,
    async (plain) => {
      const result = await insertPages(plain, other, after);
      count = result.count;
      return result.bytes;
    },
    { quiet: true, pageMap: (page) => pageMapAfterInsert(after, count)(page) },
  );
  notify(t.inserted(count));
}

async function extract(record: DocumentRecord, pages: readonly number[]): Promise<void> {
  const t = pagesTexts();
  // After the edits queued before it, like a save.
  const bytes = await runInDocumentQueue(record.id, async () => (await organizeOps()).extractPages(await documentBytes(findDoc(record.id) ?? record), pages));
  const name = t.extractedName(baseName(record.name));
  const path = await saveFile(name, bytes);
  if (path) notify(t.saved(path.split(/[\\/]/).pop() || name));
}

/** The command behind the page buttons; failures become the page tools' toast. */
export async function organizePages(docId: string, action: OrganizeAction, pages: readonly number[]): Promise<void> {
  const record = findDoc(docId);
  if (!record) return;
  try {
    if (action === "rotateLeft") await rotate(record, pages, -90);
    else if (action === "rotateRight") await rotate(record, pages, 90);
    else if (action === "delete") await remove(record, pages);
    else if (action === "insert") await insert(record);
    else await extract(record, pages);
  } catch (error) {
    notify(failureText(error), "error");
  }
}
