// Replacing a line of page text: where the edit sits, and what committing it does to the items.
import type { Rect } from "../../document/annotationItems";
import { layerBoxToPdf, type LayerBox, type PageGeometry } from "../tools/geometry";

export interface TextEditInProgress {
  readonly docId: string;
  readonly page: number;
  readonly rect: Rect;
  readonly original: string;
  readonly text: string;
  readonly size: number;
  /** Set when an existing edit is changed again. */
  readonly itemId?: string;
  /** The line on screen, in the page's layer pixels. */
  readonly box: LayerBox;
}

/** A new edit over a line of the text layer: its box in layer pixels and its font size in pixels. */
export function editOfLine(docId: string, page: number, g: PageGeometry, box: LayerBox, fontSizePx: number, text: string): TextEditInProgress {
  const rect = layerBoxToPdf(g, box.left, box.top, box.width, box.height);
  const size = Math.max(3, Math.min(fontSizePx / g.s, 1.05 * (rect.y2 - rect.y1)));
  return { docId, page, rect, original: text, text, size, box };
}

export type TextEditCommit =
  | { readonly type: "none" }
  | { readonly type: "remove"; readonly itemId: string }
  | { readonly type: "update"; readonly itemId: string; readonly text: string }
  | { readonly type: "add"; readonly text: string };

/** Trailing white space goes; an edit back to the original removes it; an unchanged new one adds nothing. */
export function commitOf(edit: TextEditInProgress, typed: string): TextEditCommit {
  const text = typed.replace(/\s+$/u, "");
  if (edit.itemId) {
    if (text === edit.original) return { type: "remove", itemId: edit.itemId };
    return text === edit.text ? { type: "none" } : { type: "update", itemId: edit.itemId, text };
  }
  return text === edit.original ? { type: "none" } : { type: "add", text };
}

/** The inline editor over the line: a little larger than the line, its text sized to it. */
export function editorStyle(box: LayerBox, length: number) {
  return {
    left: box.left - 3,
    top: box.top - 2,
    height: box.height + 4,
    minWidth: box.width + 24,
    fontSize: 0.82 * box.height,
    width: `${Math.max(length, 4) * 0.62}em`,
  };
}
