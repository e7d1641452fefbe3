// Opening, replacing and closing documents: the document store's operations.
import { annotations } from "./annotationStore";
import { repairTexts, texts } from "../i18n";
import { messageDialog, readOpenedFile } from "./bridge";
import type { DocumentRecord, OutlineNode, PageSize } from "./documentRecord";
import { activeDoc, documentStore, endBusy, findDoc, setError, startBusy, updateRecord } from "./documentStore";
import { isPasswordError } from "./engineFailures";
import { keepOpenedBytes } from "./openedBytes";
import { isEncrypted } from "./pdf/isEncrypted";
import { pageObjectCount } from "./pdf/pageObjectCount";
import { pathKey } from "./paths";
import type { EngineDocument } from "./pdfEngine";
import { recentFiles } from "./recentFiles";
import { notify } from "./toasts";
import { readViewDefaults } from "./viewDefaults";

// The engine loads on first use, keeping it out of start-up and out of tests that never open a file.
async function loadEngineDocument(bytes: Uint8Array, password?: string): Promise<EngineDocument> {
  return (await import("./pdfEngine")).loadEngineDocument(bytes, password);
}

/** Marks the document's forms changed when the engine's form storage first changes. */
function watchFormChanges(doc: EngineDocument, id: string): void {
  // The engine's typings declare the callback slot as null only.
  (doc.annotationStorage as { onSetModified: (() => void) | null }).onSetModified = () => annotations.markFormDirty(id);
}

export type PasswordPrompt = (name: string, previousWrong: boolean) => Promise<string | null>;

let passwordPrompt: PasswordPrompt | null = null;
const rememberedPasswords = new Map<string, string[]>();
const inFlight = new Set<string>();
const closedTabs: string[] = [];

export function registerPasswordPrompt(prompt: PasswordPrompt | null): void {
  passwordPrompt = prompt;
}

let promptSlot: Promise<unknown> = Promise.resolve();

/**
 * One file asks at a time: its prompts, retries included, finish before the next file's first
 * prompt shows, so no prompt ever replaces another.
 */
function withPromptSlot<T>(ask: () => Promise<T>): Promise<T> {
  const turn = promptSlot.catch(() => undefined).then(ask);
  promptSlot = turn;
  return turn;
}

/** Most recent first, without duplicates. */
export function rememberPassword(id: string, password: string): void {
  const list = rememberedPasswords.get(id) ?? [];
  rememberedPasswords.set(id, [password, ...list.filter((p) => p !== password)]);
}

/** The passwords remembered for a document, most recent first. */
export function rememberedPasswordsOf(id: string): readonly string[] {
  return rememberedPasswords.get(id) ?? [];
}

export function nameOfPath(path: string): string {
  return path.split(/[\\/]/).pop() || "Document.pdf";
}

const SIZE_BATCH = 64;
const EAGER_SIZES = 200;

async function pageSizeOf(doc: EngineDocument, page: number): Promise<PageSize> {
  const viewport = (await doc.getPage(page)).getViewport({ scale: 1 });
  return { width: viewport.width, height: viewport.height };
}

async function pageSizesOf(doc: EngineDocument, from: number, to: number): Promise<PageSize[]> {
  const sizes: PageSize[] = [];
  for (let start = from; start <= to; start += SIZE_BATCH) {
    const end = Math.min(to, start + SIZE_BATCH - 1);
    const pages = Array.from({ length: end - start + 1 }, (_, i) => start + i);
    sizes.push(...(await Promise.all(pages.map((p) => pageSizeOf(doc, p)))));
  }
  return sizes;
}

/**
 * Page sizes: all of them for short documents; for long ones the first page's size stands in
 * until the rest arrive, so the first page paints without waiting for thousands of lookups.
 */
async function initialPageSizes(doc: EngineDocument): Promise<{ sizes: PageSize[]; complete: boolean }> {
  if (doc.numPages <= EAGER_SIZES) return { sizes: await pageSizesOf(doc, 1, doc.numPages), complete: true };
  const first = await pageSizeOf(doc, 1);
  return { sizes: Array.from({ length: doc.numPages }, () => first), complete: false };
}

// Background work waits this long, so the first page has the engine's worker to itself.
const AFTER_FIRST_PAINT_MS = 1500;

function fillPageSizes(id: string, doc: EngineDocument): void {
  setTimeout(() => {
    void pageSizesOf(doc, 1, doc.numPages)
      .then((pageSizes) => updateRecord(id, (r) => (r.pdfDoc === doc ? { ...r, pageSizes } : r)))
      .catch(() => undefined); // a destroyed document stops the lookups
  }, AFTER_FIRST_PAINT_MS);
}

interface RawOutline {
  title: string;
  dest: unknown;
  url?: string | null;
  items: RawOutline[];
}

function toOutline(items: readonly RawOutline[] | null): OutlineNode[] {
  return (items ?? []).map((i) => ({ title: i.title, dest: i.dest, url: i.url ?? null, items: toOutline(i.items) }));
}

async function outlineOf(doc: EngineDocument): Promise<OutlineNode[]> {
  try {
    return toOutline((await doc.getOutline()) as RawOutline[] | null);
  } catch {
    return [];
  }
}

async function thumbnailOf(doc: EngineDocument): Promise<string | undefined> {
  if (typeof document === "undefined") return undefined;
  const page = await doc.getPage(1);
  const base = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: 96 / base.width });
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.floor(viewport.width));
  canvas.height = Math.max(1, Math.floor(viewport.height));
  await page.render({ canvas, viewport }).promise;
  page.cleanup();
  return canvas.toDataURL("image/jpeg", 0.7);
}

function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "";
}

/** Loads the bytes, asking for the password as often as needed; null when the user cancels. */
async function loadWithPassword(
  bytes: Uint8Array,
  name: string,
  busyKey: string,
): Promise<{ doc: EngineDocument; password: string | undefined } | null> {
  try {
    return { doc: await loadEngineDocument(bytes), password: undefined };
  } catch (error) {
    if (!isPasswordError(error) || !passwordPrompt) throw error;
  }
  const opening = texts().reader.opening(name);
  return withPromptSlot(async () => {
    let attempt = 0;
    for (;;) {
      // Only this file's busy text gives way to its prompt.
      endBusy(busyKey);
      const answer = await (passwordPrompt ?? (async () => null))(name, attempt > 0);
      if (answer === null) return null;
      startBusy(busyKey, opening);
      try {
        return { doc: await loadEngineDocument(bytes, answer), password: answer };
      } catch (error) {
        if (!isPasswordError(error)) throw error;
        attempt++;
      }
    }
  });
}

/** The repaired bytes of a damaged file; the tolerant parser loads only for damaged files. */
async function repairedBytes(bytes: Uint8Array): Promise<{ bytes: Uint8Array; pageCount: number } | null> {
  return (await import("./pdf/pdfRepair")).repairPdf(bytes);
}

/** A damaged page tree the engine read fewer pages from than the file holds. */
async function losesPages(bytes: Uint8Array, doc: EngineDocument): Promise<boolean> {
  if (pageObjectCount(bytes) <= doc.numPages) return false;
  return (await import("./pdf/pdfRepair")).surveyPageTree(bytes)?.damaged === true;
}

/**
 * Loads the bytes; a file the engine refuses, or reads with pages missing, is repaired by the
 * tolerant parser and its repaired bytes are loaded instead.
 */
async function loadOrRepair(bytes: Uint8Array, name: string, busyKey: string) {
  let loaded: Awaited<ReturnType<typeof loadWithPassword>>;
  try {
    loaded = await loadWithPassword(bytes, name, busyKey);
  } catch (error) {
    if (isPasswordError(error)) throw error;
    const repaired = await repairedBytes(bytes).catch(() => null);
    if (!repaired) throw error;
    // When the repair does not open either, the engine's first reason is the one to show.
    const again = await loadWithPassword(repaired.bytes, name, busyKey).catch(() => Promise.reject(error));
    return again && { ...again, repaired: true };
  }
  if (!loaded || !(await losesPages(bytes, loaded.doc).catch(() => false))) return loaded && { ...loaded, repaired: false };
  const repaired = await repairedBytes(bytes).catch(() => null);
  if (!repaired || repaired.pageCount <= loaded.doc.numPages) return { ...loaded, repaired: false };
  try {
    const doc = await loadEngineDocument(repaired.bytes, loaded.password);
    void loaded.doc.loadingTask.destroy().catch(() => undefined);
    return { doc, password: loaded.password, repaired: true };
  } catch {
    return { ...loaded, repaired: false };
  }
}

let loads = 0;
let requests = 0;
// When each open tab was asked for: files opened together finish loading in any order,
// but their tabs keep the order they were asked for.
const askedAt = new Map<string, number>();

/** Loads bytes into the engine and adds (or activates) the record. */
async function loadBytes(bytes: Uint8Array, name: string, asked: number, path?: string): Promise<void> {
  const t = texts();
  const id = path ? pathKey(path) : `${name}-${Date.now()}`;
  const busyKey = `open:${++loads}`;
  startBusy(busyKey, t.reader.opening(name));
  setError(null);
  try {
    const loaded = await loadOrRepair(bytes, name, busyKey);
    if (!loaded) return;
    const { doc, password, repaired } = loaded;
    // A file that waited for its password was last asked for when the user gave it.
    const order = password === undefined ? asked : ++requests;
    const [{ sizes, complete }, bookmarks] = await Promise.all([initialPageSizes(doc), outlineOf(doc)]);
    const recent = path ? recentFiles.find(path) : undefined;
    const currentPage = Math.min(Math.max(1, recent?.lastPage ?? 1), doc.numPages);
    const record: DocumentRecord = {
      id,
      name,
      path,
      password,
      pdfDoc: doc,
      pageCount: doc.numPages,
      currentPage,
      navNonce: 1,
      scale: 1.25,
      zoomMode: "fitWidth",
      rotation: 0,
      view: readViewDefaults(),
      pageSizes: sizes,
      bookmarks,
      history: { back: [], forward: [] },
    };
    let added = false;
    documentStore.set((s) => {
      if (s.documents.some((d) => d.id === id)) return { ...s, activeDocId: id };
      added = true;
      askedAt.set(id, order);
      // Files asked for later but loaded sooner stay after this one and keep the focus.
      const later = s.documents.findIndex((d) => (askedAt.get(d.id) ?? 0) > order);
      if (later < 0) return { ...s, documents: [...s.documents, record], activeDocId: id };
      const documents = [...s.documents.slice(0, later), record, ...s.documents.slice(later)];
      return { ...s, documents };
    });
    if (!added) {
      // Another load of the same file won the race; this engine document is not shown.
      void doc.loadingTask.destroy().catch(() => undefined);
      return;
    }
    if (password) rememberPassword(id, password);
    if (repaired) notify(repairTexts().repaired);
    else keepOpenedBytes(doc, bytes);
    watchFormChanges(doc, id);
    if (!complete) fillPageSizes(id, doc);
    if (path) {
      recentFiles.touch({ path, name, pageCount: doc.numPages, lastPage: currentPage });
      if (!recentFiles.find(path)?.thumb) {
        const engine = doc;
        setTimeout(() => {
          void thumbnailOf(engine)
            .then((thumb) => thumb && recentFiles.update(path, { thumb }))
            .catch(() => undefined);
        }, AFTER_FIRST_PAINT_MS);
      }
    }
  } catch (error) {
    const reason = isPasswordError(error) ? t.reader.passwordProtected : failureText(error) || t.reader.invalidPdf;
    setError(t.reader.openFailed(name, reason));
  } finally {
    endBusy(busyKey);
  }
}

/** The current bytes: the engine's saved output once form values changed, else what it loaded. */
export async function documentBytes(record: DocumentRecord): Promise<Uint8Array> {
  return record.pdfDoc.annotationStorage.size > 0 ? record.pdfDoc.saveDocument() : record.pdfDoc.getData();
}

export async function openFromPath(path: string): Promise<void> {
  const key = pathKey(path);
  const state = documentStore.get();
  if (state.documents.some((d) => d.id === key)) {
    setActiveDocId(key);
    return;
  }
  if (inFlight.has(key)) return;
  inFlight.add(key);
  const asked = ++requests;
  const name = nameOfPath(path);
  // The engine and its worker start while the host reads the file.
  void import("./pdfEngine").then((m) => m.warmEngine(), () => undefined);
  try {
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await readOpenedFile(path));
    } catch (error) {
      const t = texts();
      const text = failureText(error) || (error == null ? "" : String(error));
      const missing = /os error 2|os error 3|not found|cannot find/i.test(text);
      setError(missing ? t.reader.notFound(name) : t.reader.readFailed(name, text || t.reader.systemError));
      throw error;
    }
    await loadBytes(bytes, name, asked, path);
  } finally {
    inFlight.delete(key);
  }
}

/** Bytes with a name but no path: dropped file objects and PDFs made by other features. */
export async function openFromFile(file: { name: string; arrayBuffer(): Promise<ArrayBuffer> }): Promise<void> {
  const asked = ++requests;
  await loadBytes(new Uint8Array(await file.arrayBuffer()), file.name || "Document.pdf", asked);
}

export function setActiveDocId(id: string | null): void {
  documentStore.set((s) => (s.activeDocId === id ? s : { ...s, activeDocId: id }));
}

export function closeDocument(id: string): void {
  const state = documentStore.get();
  const index = state.documents.findIndex((d) => d.id === id);
  if (index < 0) return;
  const record = state.documents[index];
  if (record.path) {
    closedTabs.push(record.path);
    recentFiles.update(record.path, { lastPage: record.currentPage });
  }
  void record.pdfDoc.loadingTask.destroy().catch(() => undefined);
  // A closed tab keeps no password in memory.
  rememberedPasswords.delete(id);
  askedAt.delete(id);
  documentStore.set((s) => {
    const documents = s.documents.filter((d) => d.id !== id);
    let activeDocId = s.activeDocId;
    if (activeDocId === id) activeDocId = documents[Math.min(index, documents.length - 1)]?.id ?? null;
    return { ...s, documents, activeDocId };
  });
}

/** Saves a document before it closes; registered by the save flow. */
let saveBeforeClose: ((id: string) => Promise<boolean>) | null = null;
export function registerSaveBeforeClose(save: ((id: string) => Promise<boolean>) | null): void {
  saveBeforeClose = save;
}

/** Closes a tab the way the user does: unsaved work is offered for saving first. */
export async function closeWithGuard(id: string): Promise<void> {
  const record = findDoc(id);
  if (!record) return;
  if (annotations.isDirty(id)) {
    const t = texts();
    const answer = await messageDialog(t.annot.askSave(record.name), {
      title: t.annot.askSaveTitle,
      kind: "warning",
      yesLabel: t.annot.btnSave,
      noLabel: t.annot.btnDontSave,
      cancelLabel: t.annot.btnCancel,
    });
    if (answer === "cancel") return;
    if (answer === "yes" && !(await (saveBeforeClose?.(id) ?? Promise.resolve(false)))) return;
  }
  annotations.clear(id);
  closeDocument(id);
}

/** Bytes loaded into the engine for an open document, not yet shown. */
export interface Replacement {
  readonly doc: EngineDocument;
  readonly password: string | undefined;
  readonly pageSizes: readonly PageSize[];
  readonly bookmarks: readonly OutlineNode[];
}

/**
 * Loads new bytes for an open document with the passwords it is known by. This is also the check
 * that new bytes are good before they replace a file: they must parse and authenticate.
 */
export async function loadReplacement(id: string, bytes: Uint8Array): Promise<Replacement> {
  const record = findDoc(id);
  const candidates = isEncrypted(bytes)
    ? [...new Set([...(rememberedPasswords.get(id) ?? []), record?.password ?? ""])]
    : [""];
  let doc: EngineDocument | undefined;
  let password: string | undefined;
  for (let i = 0; i < candidates.length && !doc; i++) {
    try {
      doc = await loadEngineDocument(bytes, candidates[i] || undefined);
      password = candidates[i] || undefined;
    } catch (error) {
      if (!isPasswordError(error) || i === candidates.length - 1) throw error;
    }
  }
  if (!doc) throw new Error(texts().reader.invalidPdf);
  try {
    const [pageSizes, bookmarks] = await Promise.all([pageSizesOf(doc, 1, doc.numPages), outlineOf(doc)]);
    return { doc, password, pageSizes, bookmarks };
  } catch (error) {
    void doc.loadingTask.destroy().catch(() => undefined);
    throw error;
  }
}

export function discardReplacement(replacement: Replacement): void {
  void replacement.doc.loadingTask.destroy().catch(() => undefined);
}

/** Shows loaded bytes in the document's tab; the old engine document is destroyed. */
export function commitReplacement(id: string, replacement: Replacement, location?: { path: string; name: string }): void {
  const old = findDoc(id);
  if (!old) {
    discardReplacement(replacement);
    return;
  }
  const { doc: newDoc, password, pageSizes, bookmarks } = replacement;
  updateRecord(id, (r) => ({
    ...r,
    pdfDoc: newDoc,
    password,
    pageSizes,
    bookmarks,
    pageCount: newDoc.numPages,
    currentPage: Math.min(r.currentPage, newDoc.numPages),
    navNonce: r.navNonce + 1,
    ...(location ? { path: location.path, name: location.name } : {}),
  }));
  watchFormChanges(newDoc, id);
  void old.pdfDoc.loadingTask.destroy().catch(() => undefined);
  if (location) {
    recentFiles.touch({ path: location.path, name: location.name, pageCount: newDoc.numPages, lastPage: old.currentPage });
  }
}

export async function replaceDocument(
  id: string,
  bytes: Uint8Array,
  location?: { path: string; name: string },
): Promise<void> {
  if (!findDoc(id)) return;
  commitReplacement(id, await loadReplacement(id, bytes), location);
}

let reopening: Promise<void> = Promise.resolve();

export function reopenLastClosed(): void {
  const path = closedTabs.pop();
  // One after another: a quick second press must not let a smaller file overtake the first.
  if (path) reopening = reopening.then(() => openFromPath(path)).catch(() => undefined);
}

export function cycleTab(delta: number): void {
  const { documents, activeDocId } = documentStore.get();
  if (documents.length < 2) return;
  const index = documents.findIndex((d) => d.id === activeDocId);
  setActiveDocId(documents[(index + delta + documents.length) % documents.length].id);
}

/** Paths from the host (start-up list, hand-off, drop, dialog): only PDFs are opened. */
export function intakePaths(paths: readonly string[], notifyPdfOnly: (text: string) => void): void {
  const pdfs = paths.filter((p) => p.toLowerCase().endsWith(".pdf"));
  for (const path of pdfs) void openFromPath(path).catch(() => undefined);
  if (paths.length > 0 && pdfs.length === 0) notifyPdfOnly(texts().app.pdfOnly);
}

/** Keeps the recent entry's reading position current, 800 ms after the last change. */
export function trackReadingPosition(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last = "";
  const stop = documentStore.subscribe(() => {
    const doc = activeDoc();
    const key = doc?.path ? `${doc.path}\n${doc.currentPage}` : "";
    if (key === last) return;
    last = key;
    clearTimeout(timer);
    if (!doc?.path) return;
    const { path, currentPage } = doc;
    timer = setTimeout(() => recentFiles.update(path, { lastPage: currentPage }), 800);
  });
  return () => {
    clearTimeout(timer);
    stop();
  };
}
