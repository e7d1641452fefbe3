// The search's own state beside the document records: options, progress, the focus count and
// each open document's results.
import { documentStore } from "../../document/documentStore";
import { writeSetting } from "../../document/settings";
import { createStore, useStore } from "../../document/store";
import { followDocuments, NO_RESULTS, readSearchOptions, SEARCH_OPTIONS_KEY, type SearchResult, type SearchResults } from "./searchOps";
import type { SearchOptions } from "./searchPattern";

export interface SearchProgress {
  readonly query: string;
  readonly pagesDone: number;
  readonly pageCount: number;
}

export interface SearchState {
  readonly options: SearchOptions;
  /** The running search, null when none runs. */
  readonly progress: SearchProgress | null;
  /** Counts the moves to a hit, so the view brings the same hit into sight again when asked. */
  readonly focusCount: number;
  readonly results: SearchResults;
}

export const searchStore = createStore<SearchState>({
  options: readSearchOptions(),
  progress: null,
  focusCount: 0,
  results: NO_RESULTS,
});

// Results live only as long as the engine document they point into.
let shown = documentStore.get().documents;
documentStore.subscribe(() => {
  const documents = documentStore.get().documents;
  if (documents === shown) return;
  const before = shown;
  shown = documents;
  searchStore.set((s) => {
    const results = followDocuments(s.results, before, documents);
    return results === s.results ? s : { ...s, results };
  });
});

export function useSearchState<T>(select: (state: SearchState) => T): T {
  return useStore(searchStore, select);
}

export function useSearchResult(docId: string | undefined): SearchResult | undefined {
  return useSearchState((s) => (docId ? s.results.get(docId) : undefined));
}

export const searchOptions = (): SearchOptions => searchStore.get().options;

export function setSearchOptions(patch: Partial<SearchOptions>): void {
  const options = { ...searchStore.get().options, ...patch };
  searchStore.set((s) => ({ ...s, options }));
  writeSetting(SEARCH_OPTIONS_KEY, JSON.stringify(options));
}
