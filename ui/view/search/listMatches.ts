// Every match of a query in one engine document, page by page, giving the event loop back often
// enough that typing and scrolling go on while a long document is searched.
import type { EngineDocument } from "../../document/pdfEngine";
import { readAhead, readPageText } from "./pageTextCache";
import { buildPattern, findMatches, snippetOf, type MatchOptions } from "./searchPattern";

export interface SearchHit {
  readonly pageNumber: number;
  /** Position among all hits of the document. */
  readonly matchIndex: number;
  readonly snippet: string;
}

/** A search's cancellation: every scan asks before each page. */
export interface SearchToken {
  readonly cancelled: boolean;
}

/** Longest stretch of work between two returns to the event loop. */
export const SLICE_MS = 8;

type Yield = () => Promise<void>;

const channel = typeof MessageChannel !== "undefined" ? new MessageChannel() : null;
const waiting: (() => void)[] = [];
if (channel) channel.port1.onmessage = () => waiting.shift()?.();

/** A macrotask turn without the clamping of nested timers. */
export const yieldToEventLoop: Yield = () =>
  new Promise<void>((resolve) => {
    const scheduler = (globalThis as { scheduler?: { yield?: () => Promise<void> } }).scheduler;
    if (scheduler?.yield) return void scheduler.yield().then(resolve);
    if (!channel) return void setTimeout(resolve, 0);
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });

/** Called now and then with the number of pages searched so far. */
export type ListProgress = (pagesDone: number) => void;

export interface ListExtras {
  readonly onProgress?: ListProgress;
  readonly yieldNow?: Yield;
}

export async function listMatches(
  doc: EngineDocument | null | undefined,
  query: string,
  options: MatchOptions,
  token: SearchToken,
  { onProgress, yieldNow = yieldToEventLoop }: ListExtras = {},
): Promise<SearchHit[]> {
  const pattern = buildPattern(query, options);
  if (!pattern || !doc) return [];
  const hits: SearchHit[] = [];
  const pageCount = doc.numPages;
  let sliceStart = performance.now();
  for (let pageNumber = 1; pageNumber <= pageCount; pageNumber++) {
    if (token.cancelled) return hits;
    readAhead(doc, pageNumber, pageCount);
    let text = readPageText(doc, pageNumber);
    if (text instanceof Promise) {
      text = await text;
      sliceStart = performance.now();
      if (token.cancelled) return hits;
    }
    if (text !== null) {
      // Snippets come from the searchable form, so a word broken at a line end reads whole.
      for (const match of findMatches(text, pattern)) {
        hits.push({ pageNumber, matchIndex: hits.length, snippet: snippetOf(text, match) });
      }
    }
    if (performance.now() - sliceStart >= SLICE_MS) {
      onProgress?.(pageNumber);
      await yieldNow();
      sliceStart = performance.now();
    }
  }
  onProgress?.(pageCount);
  return hits;
}
