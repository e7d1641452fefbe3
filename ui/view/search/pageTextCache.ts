// The page texts of each engine document, read once and kept while the document lives, so a
// second search (or the next letter typed) does not ask the engine's worker again. Each page is
// kept compact (the searchable string, the few original pieces it replaced, one array of
// offsets) and the whole cache has a budget: past it, the texts read longest ago go first.
import type { EngineDocument } from "../../document/pdfEngine";
import { registerKeptPageTexts } from "./keptPageTexts";
import { composeText, pageTextOf, type ComposedText, type PageText } from "./pageText";

export interface SearchablePage extends PageText {
  readonly composed: ComposedText;
}

/** A page as kept: enough to search it, and to give back its `SearchablePage` for highlighting. */
interface StoredPage {
  /** The searchable (composed) text. */
  readonly text: string;
  /** The original text of each edited stretch, one after the other. */
  readonly sources: string;
  /** Item count, edit count, then the items' (start, end) and the edits' quadruples. */
  readonly numbers: Uint16Array | Int32Array;
}

interface DocTexts {
  /** null: the page could not be read. In reading order: the oldest go first past the budget. */
  readonly done: Map<number, StoredPage | null>;
  readonly pending: Map<number, Promise<StoredPage | null>>;
  bytes: number;
}

/** Estimated bytes all cached page texts may take together. */
export const TEXT_BUDGET_BYTES = 48 * 2 ** 20;
let budget = TEXT_BUDGET_BYTES;
let totalBytes = 0;

// Least recently searched document first. Closed documents are forgotten by whoever follows the
// records; a destroyed engine document is dropped here as well when space is needed.
const cache = new Map<EngineDocument, DocTexts>();

function textsOf(doc: EngineDocument): DocTexts {
  let texts = cache.get(doc);
  if (!texts) cache.set(doc, (texts = { done: new Map(), pending: new Map(), bytes: 0 }));
  return texts;
}

/** Turns the engine's text content into searchable text; exported for tests. */
export function searchablePage(items: readonly unknown[]): SearchablePage {
  const page = pageTextOf(items);
  return { ...page, composed: composeText(page.text) };
}

// The engine keeps a string in one byte a character when every character fits.
const WIDE = /[^\u0000-\u00ff]/u;

/**
 * A text whose characters all fit in one byte, in one byte each: cut from a wider text, it would
 * stay two bytes a character; joined from single characters, the engine makes it narrow.
 */
const narrow = (text: string) => (WIDE.test(text) ? text : text.split("").join(""));

/** The compact form of a page; exported for tests. */
export function storePage(page: SearchablePage): StoredPage {
  const { starts, ends, composed } = page;
  const edits = composed.edits ?? new Int32Array(0);
  const values = new Int32Array(2 + starts.length * 2 + edits.length);
  values[0] = starts.length;
  values[1] = edits.length / 4;
  for (let i = 0; i < starts.length; i++) {
    values[2 + i * 2] = starts[i];
    values[3 + i * 2] = ends[i];
  }
  values.set(edits, 2 + starts.length * 2);
  const sources: string[] = [];
  for (let k = 0; k < edits.length; k += 4) sources.push(page.text.slice(edits[k + 2], edits[k + 3]));
  const small = Math.max(page.text.length, composed.text.length) < 0xffff;
  return { text: narrow(composed.text), sources: sources.join(""), numbers: small ? Uint16Array.from(values) : values };
}

/** The full page back from its compact form; exported for tests. */
export function expandPage(stored: StoredPage): SearchablePage {
  const { numbers, text: composedText, sources } = stored;
  const items = numbers[0];
  const editCount = numbers[1];
  const starts = new Int32Array(items);
  const ends = new Int32Array(items);
  for (let i = 0; i < items; i++) {
    starts[i] = numbers[2 + i * 2];
    ends[i] = numbers[3 + i * 2];
  }
  if (editCount === 0) return { text: composedText, starts, ends, composed: { text: composedText, edits: null } };
  const edits = Int32Array.from(numbers.subarray(2 + items * 2, 2 + items * 2 + editCount * 4));
  const parts: string[] = [];
  let copied = 0;
  let from = 0;
  for (let k = 0; k < edits.length; k += 4) {
    const length = edits[k + 3] - edits[k + 2];
    parts.push(composedText.slice(copied, edits[k]), sources.slice(from, from + length));
    copied = edits[k + 1];
    from += length;
  }
  parts.push(composedText.slice(copied));
  return { text: parts.join(""), starts, ends, composed: { text: composedText, edits } };
}

const OBJECT_BYTES = 160;
const stringBytes = (s: string) => (WIDE.test(s) ? 2 : 1) * s.length;
const sizeOf = (page: StoredPage | null) =>
  page ? OBJECT_BYTES + stringBytes(page.text) + stringBytes(page.sources) + page.numbers.byteLength : 16;

/** Drops pages until the cache fits its budget: other documents' first, then `doc`'s oldest but `keep`. */
function makeRoom(doc: EngineDocument, keep: number): void {
  for (const [other, texts] of cache) {
    if (totalBytes <= budget) return;
    if (other === doc) continue;
    if (other.loadingTask.destroyed) {
      forgetPageTexts(other);
      continue;
    }
    dropOldest(texts, -1, () => totalBytes <= budget);
  }
  const own = cache.get(doc);
  if (own && totalBytes > budget) dropOldest(own, keep, () => totalBytes <= budget);
}

function dropOldest(texts: DocTexts, keep: number, enough: () => boolean): void {
  for (const [n, page] of texts.done) {
    if (enough()) return;
    if (n === keep) continue;
    texts.done.delete(n);
    const size = sizeOf(page);
    texts.bytes -= size;
    totalBytes -= size;
  }
}

/** The page's text when it was read already; undefined when not yet, null when unreadable. */
export function cachedPageText(doc: EngineDocument, pageNumber: number): SearchablePage | null | undefined {
  const stored = cache.get(doc)?.done.get(pageNumber);
  return stored ? expandPage(stored) : stored;
}

registerKeptPageTexts(cachedPageText);

/** Whether the page's text is kept or being read. */
export function pageTextKnown(doc: EngineDocument, pageNumber: number): boolean {
  const texts = cache.get(doc);
  return !!texts && (texts.done.has(pageNumber) || texts.pending.has(pageNumber));
}

/** Whether reading one more page of `doc` would push out texts of its own. */
export function pageTextsFull(doc: EngineDocument): boolean {
  const texts = cache.get(doc);
  if (!texts || texts.done.size === 0) return false;
  return texts.bytes + texts.bytes / texts.done.size > budget;
}

/**
 * The page's searchable text, read at most once while it is kept; null when the page cannot be
 * read. A search marks its document as the most recently used.
 */
export function readPageText(doc: EngineDocument, pageNumber: number): Promise<string | null> | string | null {
  const texts = textsOf(doc);
  if (pageNumber === 1 && cache.size > 1) {
    cache.delete(doc);
    cache.set(doc, texts);
  }
  const done = texts.done.get(pageNumber);
  if (done !== undefined) return done && done.text;
  return (texts.pending.get(pageNumber) ?? claimPage(texts, pageNumber, doc)).then((page) => page && page.text);
}

// Our own composing handles ligatures and accents, so the engine need not normalise.
const textContent = (doc: EngineDocument, pageNumber: number) =>
  doc.getPage(pageNumber).then((page) => page.getTextContent({ disableNormalization: true }));

function claimPage(texts: DocTexts, pageNumber: number, doc: EngineDocument) {
  const pending = textContent(doc, pageNumber)
    .then(
      (content) => storePage(searchablePage(content.items)),
      () => null,
    )
    .then((page) => {
      texts.pending.delete(pageNumber);
      // A document forgotten meanwhile keeps nothing.
      if (cache.get(doc) !== texts) return page;
      texts.done.set(pageNumber, page);
      const size = sizeOf(page);
      texts.bytes += size;
      totalBytes += size;
      if (totalBytes > budget) makeRoom(doc, pageNumber);
      return page;
    });
  texts.pending.set(pageNumber, pending);
  return pending;
}

/** Forgets everything read from `doc` (closed, or its bytes replaced). */
export function forgetPageTexts(doc: EngineDocument): void {
  const texts = cache.get(doc);
  if (!texts) return;
  cache.delete(doc);
  totalBytes -= texts.bytes;
}

/** The documents whose texts are kept; for following the open documents. */
export function documentsWithTexts(): EngineDocument[] {
  return [...cache.keys()];
}

/** Estimated bytes kept, for tests and the benchmark. */
export function pageTextBytes(doc?: EngineDocument): number {
  return doc ? (cache.get(doc)?.bytes ?? 0) : totalBytes;
}

/** Changes the budget; for tests. Returns the one before. */
export function setTextBudget(bytes: number): number {
  const before = budget;
  budget = bytes;
  return before;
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
