// The search operations of the document store: one running search at a time, its options kept
// between runs, its results written into the records only when it finishes uncancelled.
import { texts } from "../../i18n";
import { activeDoc, documentStore, endBusy, setIsSidebarOpen, setSidebarTab, startBusy, updateActive } from "../../document/documentStore";
import { listMatches, type SearchToken } from "./listMatches";
import { installSearchHighlights } from "./searchHighlights";
import { applySearchResults, matchOptionsOf, selectHit, stepHit, withoutResults, type SearchedDocument } from "./searchOps";
import type { SearchOptions } from "./searchPattern";
import { searchStore } from "./searchState";

export { searchOptions, searchStore, setSearchOptions, useSearchState } from "./searchState";

// Every page box carries the marks from the start: adding them later redraws every box at once.
installSearchHighlights();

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

// Counted before the record changes, so the view sees both in the same pass.
const focusHit = () => searchStore.set((s) => ({ ...s, focusCount: s.focusCount + 1 }));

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
  searchStore.set((s) => ({ ...s, progress: null }));
  clearLoadingText();
  focusHit();
  documentStore.set((s) => ({
    ...s,
    documents: applySearchResults(s.documents, s.activeDocId, new Map(found), query, options),
  }));
  showResultsPanel();
}

function showResultsPanel(): void {
  setIsSidebarOpen(true);
  setSidebarTab("search");
}

/** Next (+1) or previous (−1) hit of the active document, wrapping around. */
export function stepSearch(delta: number): void {
  const doc = activeDoc();
  if (!doc || doc.searchHits.length === 0) return;
  focusHit();
  updateActive((r) => stepHit(r, delta));
}

export function selectSearchHit(index: number): void {
  const doc = activeDoc();
  if (!doc?.searchHits[index]) return;
  focusHit();
  updateActive((r) => selectHit(r, index));
}

/** Makes the document active and its hit `index` current. */
export function selectSearchHitIn(id: string, index: number): void {
  const doc = documentStore.get().documents.find((d) => d.id === id);
  if (!doc?.searchHits[index]) return;
  focusHit();
  // One change: the tab switch and the move, so the new pane opens at the hit.
  documentStore.set((s) => ({
    ...s,
    activeDocId: id,
    documents: s.documents.map((d) => (d.id === id ? selectHit(d, index) : d)),
  }));
}

/** Cancels the running search and forgets every result. */
export function clearSearch(): void {
  stopRunning();
  clearLoadingText();
  documentStore.set((s) =>
    s.documents.some((d) => d.searchQuery)
      ? { ...s, documents: s.documents.map((d) => (d.searchQuery ? withoutResults(d) : d)) }
      : s,
  );
}
