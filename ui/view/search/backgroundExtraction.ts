// Reads the page texts of the document in view into the search's cache after its first page is
// painted, so a search finds them ready. Only the active tab's document is read: a tab sent to
// the background stops after the page in flight and goes on where it stopped when it comes back.
// A closed document, or one whose bytes were replaced, has its texts forgotten.
import { documentStore } from "../../document/documentStore";
import type { EngineDocument } from "../../document/pdfEngine";
import { TEXT_LAYER_EVENT } from "../pageEvents";
import { pageRenderQueue } from "../renderQueue";
import { ExtractionSchedule } from "./extractionSchedule";
import { documentsWithTexts, forgetPageTexts, pageTextKnown, pageTextsFull, readPageText } from "./pageTextCache";
import { searchStore } from "./searchState";

/** Without a painted text layer (a page without text, a failed layer), reading starts this long after the document shows. */
const PAINT_FALLBACK_MS = 3000;

interface TaskScheduler {
  postTask(run: () => void, options: { priority: "background"; signal: AbortSignal }): Promise<void>;
}

/**
 * A task at the lowest priority the browser has. Not an idle callback: those come once a frame at
 * most while anything animates, and a page at a time would then take a frame each.
 */
function soon(run: () => void): () => void {
  const scheduler = (globalThis as { scheduler?: Partial<TaskScheduler> }).scheduler;
  if (scheduler?.postTask) {
    const abort = new AbortController();
    scheduler.postTask(run, { priority: "background", signal: abort.signal }).catch(() => undefined);
    return () => abort.abort();
  }
  const timer = setTimeout(run, 0);
  return () => clearTimeout(timer);
}

/** The first page of `doc` not read nor being read, from where the last one stopped. */
function nextPageOf(): (doc: EngineDocument) => number | null {
  const from = new WeakMap<EngineDocument, number>();
  return (doc) => {
    if (pageTextsFull(doc)) return null;
    for (let n = from.get(doc) ?? 1; n <= doc.numPages; n++) {
      if (!pageTextKnown(doc, n)) {
        from.set(doc, n);
        return n;
      }
    }
    from.set(doc, doc.numPages + 1);
    return null;
  };
}

let installed = false;

export function installBackgroundExtraction(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  const schedule = new ExtractionSchedule<EngineDocument>({
    now: () => performance.now(),
    after: (ms, run) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
    soon,
    rendersBusy: () => !pageRenderQueue.idle,
    searching: () => searchStore.get().progress !== null,
    nextPage: nextPageOf(),
    readPage: async (doc, n) => void (await readPageText(doc, n)),
  });

  // The active document, and whether its first page has been painted.
  let active: EngineDocument | null = null;
  let painted = false;
  let fallback: ReturnType<typeof setTimeout> | undefined;
  const visible = () => document.visibilityState !== "hidden";
  const follow = () => schedule.follow(active && painted && visible() ? active : null);
  const markPainted = () => {
    clearTimeout(fallback);
    if (painted) return;
    painted = true;
    follow();
  };

  let documents = documentStore.get().documents;
  const onDocuments = () => {
    const state = documentStore.get();
    const record = state.documents.find((d) => d.id === state.activeDocId);
    const doc = record?.pdfDoc ?? null;
    if (doc !== active) {
      active = doc;
      painted = false;
      clearTimeout(fallback);
      if (doc) fallback = setTimeout(markPainted, PAINT_FALLBACK_MS);
      follow();
    }
    if (state.documents === documents) return;
    documents = state.documents;
    const open = new Set(documents.map((d) => d.pdfDoc));
    for (const kept of documentsWithTexts()) if (!open.has(kept)) forgetPageTexts(kept);
  };
  documentStore.subscribe(onDocuments);
  documents = [];
  onDocuments();
  // This loads with the first document, whose first text layer may be filled already.
  if (document.querySelector(".nv-text-layer > span")) markPainted();

  document.addEventListener(TEXT_LAYER_EVENT, () => active && markPainted());
  document.addEventListener("visibilitychange", follow);
  // Scroll events do not bubble; capturing sees those of every pane.
  window.addEventListener("scroll", () => schedule.scrolled(), { capture: true, passive: true });
  let searching = false;
  searchStore.subscribe(() => {
    const now = searchStore.get().progress !== null;
    if (now === searching) return;
    searching = now;
    if (!now) schedule.wake();
  });
}
