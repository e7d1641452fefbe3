// Each document's search results, by document id: results in, results out.
import type { DocumentRecord } from "../../document/documentRecord";
import { readJsonSetting } from "../../document/settings";
import { historyStep } from "../viewOps";
import type { SearchHit } from "./listMatches";
import type { MatchOptions, SearchOptions } from "./searchPattern";

export const SEARCH_OPTIONS_KEY = "nivra-search-options";
export const DEFAULT_SEARCH_OPTIONS: SearchOptions = { matchCase: false, wholeWords: false, allDocs: false };

/** The stored options over the defaults; anything unreadable gives the default. */
export function readSearchOptions(): SearchOptions {
  const stored = readJsonSetting<Record<string, unknown>>(SEARCH_OPTIONS_KEY);
  const options = { ...DEFAULT_SEARCH_OPTIONS };
  if (stored && typeof stored === "object") {
    for (const key of Object.keys(options) as (keyof SearchOptions)[]) {
      if (typeof stored[key] === "boolean") options[key] = stored[key];
    }
  }
  return options;
}

export const matchOptionsOf = (o: SearchOptions): MatchOptions => ({ matchCase: o.matchCase, wholeWords: o.wholeWords });

/** One document's last search. */
export interface SearchResult {
  readonly query: string;
  readonly options: MatchOptions;
  readonly hits: readonly SearchHit[];
  /** The current hit's place in `hits`. */
  readonly current: number;
}

/** By document id; a document without a query has no entry. */
export type SearchResults = ReadonlyMap<string, SearchResult>;

export const NO_RESULTS: SearchResults = new Map();

/** The first hit on or after `page`; 0 when none is. */
export function firstHitFrom(hits: readonly SearchHit[], page: number): number {
  const index = hits.findIndex((h) => h.pageNumber >= page);
  return index < 0 ? 0 : index;
}

/** The current hit's number among the hits of its own page on `page`; -1 on every other page. */
export function activeIndexOnPage(result: SearchResult | undefined, page: number): number {
  if (!result || result.hits[result.current]?.pageNumber !== page) return -1;
  let n = 0;
  for (let i = result.current - 1; i >= 0 && result.hits[i].pageNumber === page; i--) n++;
  return n;
}

/** `results` with the entry of `id` replaced, or taken out when `result` is undefined. */
export function withResult(results: SearchResults, id: string, result: SearchResult | undefined): SearchResults {
  if (results.get(id) === result) return results;
  const next = new Map(results);
  if (result) next.set(id, result);
  else next.delete(id);
  return next;
}

export interface SearchedDocument {
  readonly pdfDoc: DocumentRecord["pdfDoc"];
  readonly hits: readonly SearchHit[];
}

/**
 * The results after a finished search. `searched` holds the hits by document id, with the engine
 * document they were found in (a document whose bytes were replaced meanwhile keeps what it had).
 * A search of one document forgets the others' results.
 */
export function applySearchResults(
  results: SearchResults,
  documents: readonly DocumentRecord[],
  searched: ReadonlyMap<string, SearchedDocument>,
  query: string,
  options: SearchOptions,
): SearchResults {
  const matchOptions = matchOptionsOf(options);
  const next = new Map<string, SearchResult>();
  for (const record of documents) {
    const found = searched.get(record.id);
    const kept = results.get(record.id);
    if (!found || found.pdfDoc !== record.pdfDoc) {
      if (kept && (found || options.allDocs)) next.set(record.id, kept);
    } else if (query) {
      const current = firstHitFrom(found.hits, record.currentPage);
      next.set(record.id, { query, options: matchOptions, hits: found.hits, current });
    }
  }
  return next;
}

/**
 * The results once the open documents changed: a closed document's entry goes, and a document
 * whose engine document was replaced keeps its query without hits, as those pointed into the old one.
 */
export function followDocuments(
  results: SearchResults,
  before: readonly DocumentRecord[],
  after: readonly DocumentRecord[],
): SearchResults {
  let next = results;
  for (const [id, result] of results) {
    const now = after.find((d) => d.id === id);
    const then = before.find((d) => d.id === id);
    if (!now) next = withResult(next, id, undefined);
    else if (then && then.pdfDoc !== now.pdfDoc && (result.hits.length > 0 || result.current !== 0)) {
      next = withResult(next, id, { ...result, hits: [], current: 0 });
    }
  }
  return next;
}

/** The hit `delta` away from the current one, wrapping around. */
export function stepHit(result: SearchResult, delta: number): SearchResult {
  const count = result.hits.length;
  if (count === 0) return result;
  return selectHit(result, (((result.current + delta) % count) + count) % count);
}

export function selectHit(result: SearchResult, index: number): SearchResult {
  if (!result.hits[index] || index === result.current) return result;
  return { ...result, current: index };
}

/** The record moved to the result's current hit, with the move in its history. */
export function showHit(record: DocumentRecord, result: SearchResult | undefined): DocumentRecord {
  const hit = result?.hits[result.current];
  return hit ? historyStep(record, hit.pageNumber) : record;
}
