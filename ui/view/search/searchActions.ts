// The search operations bound to the stores: one running search at a time, its options kept
// between runs, its results written only when it finishes uncancelled, and moves to a hit taking
// the document's page and history along.
import { texts } from "../../i18n";
import { activeDoc, documentStore, endBusy, findDoc, setIsSidebarOpen, setSidebarTab, startBusy, updateRecord } from "../../document/documentStore";
import type { SearchToken } from "./listMatches";
import { installSearchHighlights } from "./searchHighlights";
import {
  applySearchResults,
  matchOptionsOf,
  NO_RESULTS,
  selectHit,
  showHit,
  stepHit,
  withResult,
  type SearchedDocument,
  type SearchResult,
} from "./searchOps";
import type { SearchOptions } from "./searchPattern";
import { searchStore } from "./searchState";

export { searchOptions, searchStore, setSearchOptions, useSearchResult, useSearchState } from "./searchState";

// Every page box carries the marks from the start: adding them later redraws every box at once.
installSearchHighlights();
// Page texts are read ahead while the reader reads, so a search finds them ready; what reads them
// loads with the first open document.
const waitForDocument = documentStore.subscribe(() => {
  if (documentStore.get().documents.length === 0) return;
  waitForDocument();
  void import("./backgroundExtraction").then((m) => m.installBackgroundExtraction());
});

const PROGRESS_MS = 100;

let running: { cancelled: boolean } | null = null;

function stopRunning(): void {
  if (running) running.cancelled = true;
  running = null;
  searchStore.set((s) => (s.progress ? { ...s, progress: null } : s));
}

const BUSY_KEY = "search";

function clearLoadingText(): void {
  endBusy(BUSY_KEY);
}

/**
 * Makes `result` the document's results and counts a move to its current hit. The records change
 * first: the marks follow the search state, so they see the page move and the hit together.
 */
function focusResult(id: string, result: SearchResult, moveRecord: boolean): void {
  if (moveRecord) updateRecord(id, (r) => showHit(r, result));
  searchStore.set((s) => ({ ...s, results: withResult(s.results, id, result), focusCount: s.focusCount + 1 }));
}

export async function performSearch(query: string, patch: Partial<SearchOptions> = {}): Promise<void> {
  const state = documentStore.get();
  const active = activeDoc(state);
  if (!active) return;
  const options = { ...searchStore.get().options, ...patch };
  stopRunning();
  const token: SearchToken & { cancelled: boolean } = { cancelled: false };
  running = token;
  startBusy(BUSY_KEY, texts().reader.searching(query));
  // The results panel shows the progress (and the thumbnails stop asking the engine meanwhile).
  showResultsPanel();

  const targets = options.allDocs ? state.documents : [active];
  const pageCount = targets.reduce((sum, d) => sum + d.pageCount, 0);
  const done = new Map<string, number>();
  let shownAt = -Infinity;
  const progress = (id: string, pages: number) => {
    done.set(id, pages);
    // A few updates a second are enough for a progress bar, and cost the page view nothing.
    const now = performance.now();
    if (token.cancelled || now - shownAt < PROGRESS_MS) return;
    shownAt = now;
    let pagesDone = 0;
    for (const n of done.values()) pagesDone += n;
    searchStore.set((s) => ({ ...s, progress: { query, pagesDone, pageCount } }));
  };
  progress(active.id, 0);

  const matchOptions = matchOptionsOf(options);
  // The scan and its text cache load with the first search (or the first open document).
  const { listMatches } = await import("./listMatches");
  if (token.cancelled) return;
  const found = await Promise.all(
    targets.map(async (d): Promise<[string, SearchedDocument]> => {
      let hits: SearchedDocument["hits"] = [];
      try {
        hits = await listMatches(d.pdfDoc, query, matchOptions, token, { onProgress: (n) => progress(d.id, n) });
      } catch {
        // A document that fails as a whole has no hits.
      }
      return [d.id, { pdfDoc: d.pdfDoc, hits }];
    }),
  );
  if (token.cancelled) return;
  running = null;
  clearLoadingText();
  const latest = documentStore.get();
  const searched = new Map(found);
  const results = applySearchResults(searchStore.get().results, latest.documents, searched, query, options);
  // The active document moves to its first hit, unless its bytes were replaced meanwhile.
  const record = activeDoc(latest);
  if (record && searched.get(record.id)?.pdfDoc === record.pdfDoc) updateRecord(record.id, (r) => showHit(r, results.get(r.id)));
  searchStore.set((s) => ({ ...s, progress: null, results, focusCount: s.focusCount + 1 }));
  showResultsPanel();
}

function showResultsPanel(): void {
  setIsSidebarOpen(true);
  setSidebarTab("search");
}

const resultOf = (id: string | null | undefined) => (id ? searchStore.get().results.get(id) : undefined);

/** Next (+1) or previous (−1) hit of the active document, wrapping around. */
export function stepSearch(delta: number): void {
  const id = documentStore.get().activeDocId;
  const result = resultOf(id);
  if (!id || !result || result.hits.length === 0) return;
  focusResult(id, stepHit(result, delta), true);
}

export function selectSearchHit(index: number): void {
  const id = documentStore.get().activeDocId;
  const result = resultOf(id);
  if (!id || !result?.hits[index]) return;
  focusResult(id, selectHit(result, index), true);
}

/** Makes the document active and its hit `index` current. */
export function selectSearchHitIn(id: string, index: number): void {
  const result = resultOf(id);
  if (!findDoc(id) || !result?.hits[index]) return;
  const selected = selectHit(result, index);
  // One change: the tab switch and the move, so the new pane opens at the hit.
  documentStore.set((s) => ({
    ...s,
    activeDocId: id,
    documents: s.documents.map((d) => (d.id === id ? showHit(d, selected) : d)),
  }));
  focusResult(id, selected, false);
}

/** Cancels the running search and forgets every result. */
export function clearSearch(): void {
  stopRunning();
  clearLoadingText();
  searchStore.set((s) => (s.results.size > 0 ? { ...s, results: NO_RESULTS } : s));
}
