// The text lines of a page, computed once per engine document and page.
import type { EngineDocument } from "../../document/pdfEngine";

export interface TextLine {
  readonly text: string;
  /** Baseline of the line's first item, in PDF user space. */
  readonly y: number;
  /** Font height of the line's first item. */
  readonly height: number;
}

/** The parts of an engine text item that the lines use. */
export interface TextItemLike {
  readonly str?: string;
  readonly transform?: readonly number[];
  readonly height?: number;
  readonly hasEOL?: boolean;
}

/** Groups a page's text items into lines at the items that end one. */
export function linesOfItems(items: readonly TextItemLike[]): TextLine[] {
  const lines: TextLine[] = [];
  let current = { text: "", y: 0, height: 10 };
  for (const item of items) {
    if (typeof item.str !== "string") continue; // marked-content markers carry no text
    // Until the line has text, each item places it (empty items often sit at odd places).
    if (current.text === "") {
      const t = item.transform ?? [];
      current.y = t[5] ?? 0;
      current.height = Math.abs(t[3] ?? 0) || item.height || 10;
    }
    current.text += item.str;
    if (item.hasEOL) {
      lines.push(current);
      current = { text: "", y: 0, height: 10 };
    }
  }
  if (current.text !== "") lines.push(current);
  return lines;
}

type PageLines = Promise<readonly TextLine[]>;

// Held weakly: the lines go with the engine document.
const cache = new WeakMap<object, Map<number, PageLines>>();

/** The lines of a page (1-based); a page that cannot be read has none. */
export function pageTextLines(doc: EngineDocument, page: number): PageLines {
  let pages = cache.get(doc);
  if (!pages) {
    pages = new Map();
    cache.set(doc, pages);
  }
  let lines = pages.get(page);
  if (!lines) {
    lines = readLines(doc, page);
    pages.set(page, lines);
  }
  return lines;
}

async function readLines(doc: EngineDocument, page: number): PageLines {
  try {
    const proxy = await doc.getPage(page);
    const content = await proxy.getTextContent();
    return linesOfItems(content.items as TextItemLike[]);
  } catch {
    return [];
  }
}
