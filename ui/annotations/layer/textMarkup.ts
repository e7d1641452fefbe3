// Text markups from the selection: highlight, underline or strike out, one item per page.
import { activeDoc, documentStore } from "../../document/documentStore";
import { createStore } from "../../document/store";
import { annotations, getTools, setTools } from "../../document/annotationStore";
import { newItemId, type Rect } from "../../document/annotationItems";
import { layerBoxToPdf } from "../tools/geometry";
import { mergeIntoLineBoxes, type ClientBox } from "../tools/lineBoxes";
import { pageViewport } from "../tools/viewportRegistry";

export interface SelectionPopupState {
  readonly left: number;
  readonly top: number;
}

export const selectionPopup = createStore<SelectionPopupState | null>(null);
export const hideSelectionPopup = () => selectionPopup.set(null);

interface PageRects {
  readonly page: number;
  readonly rects: ClientBox[];
}

/** The selection's client rectangles per page of the primary pane, relative to each page box. */
function selectionRects(selection: Selection): { pages: PageRects[]; last: DOMRect | null } {
  const pageEls = [...document.querySelectorAll<HTMLElement>('[data-pane="primary"] .nv-page[data-page]')];
  const pages = new Map<number, ClientBox[]>();
  let last: DOMRect | null = null;
  for (let i = 0; i < selection.rangeCount; i++) {
    const range = selection.getRangeAt(i);
    const clientRects = [...range.getClientRects()];
    if (clientRects.length > 0) last = clientRects[clientRects.length - 1];
    for (const pageEl of pageEls) {
      const textLayer = pageEl.querySelector(".nv-text-layer");
      if (!textLayer || !range.intersectsNode(textLayer)) continue;
      const box = pageEl.getBoundingClientRect();
      const page = Number(pageEl.dataset.page);
      for (const r of clientRects) {
        const cx = r.left + r.width / 2;
        const cy = r.top + r.height / 2;
        if (cx < box.left || cx > box.right || cy < box.top || cy > box.bottom) continue;
        const list = pages.get(page) ?? [];
        list.push({ left: r.left - box.left, top: r.top - box.top, width: r.width, height: r.height });
        pages.set(page, list);
      }
    }
  }
  return { pages: [...pages].map(([page, rects]) => ({ page, rects })), last };
}

function selectionText(selection: Selection): string {
  return selection.toString().replace(/\s+/g, " ").trim();
}

/** Adds one markup (or redaction mark) per page of the selection; true when any was added. */
export function markSelection(kind: "markup" | "redact" = "markup"): boolean {
  const selection = window.getSelection();
  const doc = activeDoc();
  if (!selection || !doc) return false;
  const text = selectionText(selection);
  const tools = getTools();
  let added = false;
  for (const { page, rects } of selectionRects(selection).pages) {
    const g = pageViewport(doc.id, page);
    if (!g) continue;
    const boxes: Rect[] = mergeIntoLineBoxes(rects).map((b) => layerBoxToPdf(g, b.left, b.top, b.width, b.height));
    if (boxes.length === 0) continue;
    const created = Date.now();
    const base = { id: newItemId(created), page, created };
    if (kind === "redact") annotations.add(doc.id, { ...base, kind: "redact", rects: boxes, text });
    else {
      const color = tools.markup === "highlight" ? tools.color : tools.penColor;
      annotations.add(doc.id, { ...base, kind: "highlight", style: tools.markup, color, rects: boxes, text });
    }
    added = true;
  }
  if (added) selection.removeAllRanges();
  return added;
}

function onMouseUp(e: MouseEvent): void {
  if ((e.target as Element | null)?.closest?.(".nv-selection-popup")) return;
  // Wait until the selection reflects this release.
  setTimeout(() => {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || selectionText(selection) === "" || !activeDoc()) return hideSelectionPopup();
    const mode = documentStore.get().cursorMode;
    const { pages, last } = selectionRects(selection);
    if (pages.length === 0 || !last) return hideSelectionPopup();
    if (mode === "highlight") {
      markSelection("markup");
      hideSelectionPopup();
    } else if (mode === "redact" && getTools().redactMode === "text") {
      markSelection("redact");
      hideSelectionPopup();
    } else if (mode === "select") {
      selectionPopup.set({
        left: Math.min(last.right, window.innerWidth - 200),
        top: Math.min(last.bottom + 6, window.innerHeight - 50),
      });
    }
  }, 0);
}

export function installTextMarkup(): () => void {
  const onPress = (e: MouseEvent) => {
    const target = e.target as Element | null;
    if (!target?.closest?.(".nv-selection-popup")) hideSelectionPopup();
    // A press on the page outside any item or pop-up lets go of the selected item.
    const tools = getTools();
    if ((tools.selectedId || tools.selectedFileAnnot) && target?.closest?.(".nv-page") && !target.closest("[data-nv-own-pointer]")) {
      setTools({ selectedId: null, selectedFileAnnot: null, editingNoteId: null });
    }
  };
  const onScroll = () => hideSelectionPopup();
  window.addEventListener("mouseup", onMouseUp);
  window.addEventListener("mousedown", onPress);
  window.addEventListener("scroll", onScroll, true);
  return () => {
    window.removeEventListener("mouseup", onMouseUp);
    window.removeEventListener("mousedown", onPress);
    window.removeEventListener("scroll", onScroll, true);
  };
}
