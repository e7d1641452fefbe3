// The page texts of each engine document, read once and kept while the document lives, so a
// second search (or the next letter typed) does not ask the engine's worker again.
import type { EngineDocument } from "../../document/pdfEngine";
import { composeText, pageTextOf, type ComposedText, type PageText } from "./pageText";

export interface SearchablePage extends PageText {
  readonly composed: ComposedText;
}

interface DocTexts {
  /** null: the page could not be read. */
  readonly done: Map<number, SearchablePage | null>;
  readonly pending: Map<number, Promise<SearchablePage | null>>;
}

// Keyed by the engine document: a replaced or closed document takes its texts with it.
const cache = new WeakMap<EngineDocument, DocTexts>();

function textsOf(doc: EngineDocument): DocTexts {
  let texts = cache.get(doc);
  if (!texts) cache.set(doc, (texts = { done: new Map(), pending: new Map() }));
  return texts;
}

/** Turns the engine's text content into searchable text; exported for tests. */
export function searchablePage(items: readonly unknown[]): SearchablePage {
  const page = pageTextOf(items);
  return { ...page, composed: composeText(page.text) };
}

/** The page's text when it was read already; undefined when not yet, null when unreadable. */
export function cachedPageText(doc: EngineDocument, pageNumber: number): SearchablePage | null | undefined {
  return cache.get(doc)?.done.get(pageNumber);
}

/** The page's text, read at most once per document; null when the page cannot be read. */
export function readPageText(doc: EngineDocument, pageNumber: number): Promise<SearchablePage | null> | SearchablePage | null {
  const texts = textsOf(doc);
  const done = texts.done.get(pageNumber);
  if (done !== undefined) return done;
  return texts.pending.get(pageNumber) ?? claimPage(texts, pageNumber, doc);
}

function claimPage(texts: DocTexts, pageNumber: number, doc: EngineDocument) {
  const pending = doc.getPage(pageNumber)
    // Our own composing handles ligatures and accents, so the engine need not normalise.
    .then((page) => page.getTextContent({ disableNormalization: true }))
    .then(
      (content) => searchablePage(content.items),
      () => null,
    )
    .then((page) => {
      texts.done.set(pageNumber, page);
      texts.pending.delete(pageNumber);
      return page;
    });
  texts.pending.set(pageNumber, pending);
  return pending;
}

/** How many pages are asked for ahead of the one being searched, so the worker never waits. */
export const READ_AHEAD = 32;

/** Starts reading the pages after `pageNumber` that are not read or asked for yet. */
export function readAhead(doc: EngineDocument, pageNumber: number, pageCount: number, window = READ_AHEAD): void {
  const texts = textsOf(doc);
  const last = Math.min(pageCount, pageNumber + window);
  for (let n = pageNumber + 1; n <= last; n++) {
    if (!texts.done.has(n) && !texts.pending.has(n)) void readPageText(doc, n);
  }
}
