// Search marks in the page view's text layer: every match of the active document's query, the
// current one set apart and brought into sight in the primary pane.
import { useEffect, useRef } from "react";
import { documentStore } from "../../document/documentStore";
import { addPageOverlay, type PageOverlayProps } from "../../document/pageOverlays";
import { TEXT_LAYER_EVENT } from "../pageEvents";
import { planHighlights } from "./highlightPlan";
import { keptPageText } from "./keptPageTexts";
import type { SearchablePage } from "./pageTextCache";
import { searchStore, useSearchState } from "./searchState";
import { activeIndexOnPage, type SearchResult } from "./searchOps";
import { buildPattern, type MatchOptions } from "./searchPattern";
import "./search.css";

/**
 * Marks the matches of `query` in a text layer and returns the first mark of match number
 * `activeIndex`, or null. Earlier marks go first, so a blank query leaves the layer clean.
 */
export function highlight(
  textLayer: HTMLElement,
  query: string,
  activeIndex: number,
  options: MatchOptions,
  page?: SearchablePage | null,
): HTMLElement | null {
  const spans = [...textLayer.children].filter((el): el is HTMLElement => el.tagName === "SPAN");
  for (const span of spans) if (span.firstElementChild) span.textContent = span.textContent;
  const pattern = buildPattern(query, options);
  if (!pattern) return null;
  // The layer puts a break after each span that ends a line.
  const spanTexts = spans.map((s) => ({ text: s.textContent ?? "", lineEnd: s.nextElementSibling?.tagName === "BR" }));
  const plan = planHighlights(spanTexts, pattern, page);
  let active: HTMLElement | null = null;
  for (const [index, pieces] of plan) {
    const span = spans[index];
    const text = span.textContent ?? "";
    const parts: (string | HTMLElement)[] = [];
    let at = 0;
    for (const piece of pieces) {
      if (piece.start > at) parts.push(text.slice(at, piece.start));
      const mark = document.createElement("mark");
      mark.textContent = text.slice(piece.start, piece.end);
      if (piece.match === activeIndex) {
        mark.className = "active";
        active ??= mark;
      }
      parts.push(mark);
      at = piece.end;
    }
    if (at < text.length) parts.push(text.slice(at));
    span.replaceChildren(...parts);
  }
  return active;
}

/** Puts the mark's centre at the pane's centre; sideways only when the mark is out of sight. */
export function scrollMarkIntoView(pane: HTMLElement, mark: HTMLElement): void {
  const frame = pane.getBoundingClientRect();
  const r = mark.getBoundingClientRect();
  pane.scrollTop += r.top + r.height / 2 - (frame.top + pane.clientHeight / 2);
  if (r.left < frame.left || r.right > frame.left + pane.clientWidth) {
    pane.scrollLeft += r.left - (frame.left + pane.clientWidth / 2);
  }
}

/** What a page's marks depend on; the focus count only for the page of the current hit. */
function highlightKey(result: SearchResult | undefined, focusCount: number, page: number): string {
  if (!result?.query) return "";
  const { query, options, current } = result;
  const active = activeIndexOnPage(result, page);
  const focus = active >= 0 ? `${current}#${focusCount}` : "";
  return `${options.matchCase ? 1 : 0}${options.wholeWords ? 1 : 0}${active}\u0000${focus}\u0000${query}`;
}

const NO_MATCH_OPTIONS: MatchOptions = { matchCase: false, wholeWords: false };

function SearchHighlights({ docId, box, visible }: PageOverlayProps) {
  const page = box.page;
  const anchor = useRef<HTMLSpanElement>(null);
  const scrolledKey = useRef<string | null>(null);
  const key = useSearchState((s) => (visible ? highlightKey(s.results.get(docId), s.focusCount, page) : ""));

  useEffect(() => {
    const pageElement = anchor.current?.closest<HTMLElement>(".nv-page");
    const textLayer = pageElement?.querySelector<HTMLElement>(".nv-text-layer");
    if (!pageElement || !textLayer || !visible) return;
    const apply = () => {
      const state = documentStore.get();
      const record = state.documents.find((d) => d.id === docId);
      if (!record) return;
      const search = searchStore.get();
      const result = search.results.get(docId);
      const active = activeIndexOnPage(result, page);
      const options = result?.options ?? NO_MATCH_OPTIONS;
      const mark = highlight(textLayer, result?.query ?? "", active, options, keptPageText(record.pdfDoc, page));
      const pane = pageElement.closest<HTMLElement>('.nv-pane[data-pane="primary"]');
      if (!mark || !pane || !result || record.id !== state.activeDocId) return;
      const scrollKey = `${result.query}#${result.current}#${search.focusCount}`;
      if (scrolledKey.current === scrollKey) return;
      scrolledKey.current = scrollKey;
      scrollMarkIntoView(pane, mark);
    };
    apply();
    pageElement.addEventListener(TEXT_LAYER_EVENT, apply);
    return () => pageElement.removeEventListener(TEXT_LAYER_EVENT, apply);
  }, [key, visible, docId, page]);

  return <span ref={anchor} hidden />;
}

let installed = false;

/** Adds the marks to every page box; once is enough. */
export function installSearchHighlights(): void {
  if (installed) return;
  installed = true;
  addPageOverlay(SearchHighlights);
}
