// The search's own state beside the document records: options, progress and the focus count.
import { writeSetting } from "../../document/settings";
import { createStore, useStore } from "../../document/store";
import { readSearchOptions, SEARCH_OPTIONS_KEY } from "./searchOps";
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
}

export const searchStore = createStore<SearchState>({ options: readSearchOptions(), progress: null, focusCount: 0 });

export function useSearchState<T>(select: (state: SearchState) => T): T {
  return useStore(searchStore, select);
}

export const searchOptions = (): SearchOptions => searchStore.get().options;

export function setSearchOptions(patch: Partial<SearchOptions>): void {
  const options = { ...searchStore.get().options, ...patch };
  searchStore.set((s) => ({ ...s, options }));
  writeSetting(SEARCH_OPTIONS_KEY, JSON.stringify(options));
}
