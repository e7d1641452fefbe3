// Where the search marks find a page's kept text without loading the text cache at start-up: the
// cache registers here when a search or the background reading first loads it.
import type { EngineDocument } from "../../document/pdfEngine";
import type { SearchablePage } from "./pageTextCache";

type Lookup = (doc: EngineDocument, pageNumber: number) => SearchablePage | null | undefined;

let lookup: Lookup | null = null;

export function registerKeptPageTexts(find: Lookup): void {
  lookup = find;
}

/** The page's kept text; undefined when it was not read (or nothing was read yet), null when unreadable. */
export function keptPageText(doc: EngineDocument, pageNumber: number): SearchablePage | null | undefined {
  return lookup?.(doc, pageNumber);
}
