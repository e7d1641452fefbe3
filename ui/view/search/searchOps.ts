// Search state of the document records: records in, records out.
import type { DocumentRecord, SearchHit } from "../../document/documentRecord";
import { readJsonSetting } from "../../document/settings";
import { historyStep } from "../viewOps";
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

/** The first hit on or after `page`; 0 when none is. */
export function firstHitFrom(hits: readonly SearchHit[], page: number): number {
  const index = hits.findIndex((h) => h.pageNumber >= page);
  return index < 0 ? 0 : index;
}

/** The current hit's number among the hits of its own page on `page`; -1 on every other page. */
export function activeIndexOnPage(record: DocumentRecord, page: number): number {
  const hits = record.searchHits;
  const current = hits[record.currentSearchIndex];
  if (!current || current.pageNumber !== page) return -1;
  let n = 0;
  for (let i = record.currentSearchIndex - 1; i >= 0 && hits[i].pageNumber === page; i--) n++;
  return n;
}

export function withoutResults(record: DocumentRecord): DocumentRecord {
  return { ...record, searchHits: [], searchQuery: "", currentSearchIndex: 0 };
}

export interface SearchedDocument {
  readonly pdfDoc: DocumentRecord["pdfDoc"];
  readonly hits: readonly SearchHit[];
}

/**
 * Writes a finished search into the records. `searched` holds the hits by document id, with the
 * engine document they were found in (a document whose bytes were replaced meanwhile is left alone).
 */
export function applySearchResults(
  documents: readonly DocumentRecord[],
  activeId: string | null,
  searched: ReadonlyMap<string, SearchedDocument>,
  query: string,
  options: SearchOptions,
): DocumentRecord[] {
  const searchOpts = matchOptionsOf(options);
  return documents.map((record) => {
    const found = searched.get(record.id);
    if (!found) {
      if (options.allDocs || !record.searchQuery) return record;
      return withoutResults(record);
    }
    if (found.pdfDoc !== record.pdfDoc) return record;
    const hits = found.hits;
    const currentSearchIndex = firstHitFrom(hits, record.currentPage);
    const fields = { searchHits: hits, searchQuery: query, searchOpts, currentSearchIndex };
    if (record.id === activeId && hits.length > 0) return historyStep(record, hits[currentSearchIndex].pageNumber, fields);
    return { ...record, ...fields };
  });
}

/** The hit `delta` away from the current one, wrapping around. */
export function stepHit(record: DocumentRecord, delta: number): DocumentRecord {
  const count = record.searchHits.length;
  if (count === 0) return record;
  const index = (((record.currentSearchIndex + delta) % count) + count) % count;
  return selectHit(record, index);
}

export function selectHit(record: DocumentRecord, index: number): DocumentRecord {
  const hit = record.searchHits[index];
  if (!hit) return record;
  return historyStep(record, hit.pageNumber, { currentSearchIndex: index });
}
