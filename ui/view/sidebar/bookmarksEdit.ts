// Writing a changed bookmark tree into an open document: one undoable file edit.
import { errorText } from "../../document/errorText";
import { applyDocumentEdit } from "../../document/documentEdit";
import { texts } from "../../i18n";
import type { EngineDocument } from "../../document/pdfEngine";
import { notify } from "../../document/toasts";
import { readOutline, type BookmarkNode, type OutlineSource } from "./outline";

const outlines = new WeakMap<EngineDocument, Promise<BookmarkNode[]>>();

/** The outline of an engine document, read once. */
export function outlineOf(doc: EngineDocument): Promise<BookmarkNode[]> {
  let outline = outlines.get(doc);
  if (!outline) {
    outline = readOutline(doc as unknown as OutlineSource);
    outlines.set(doc, outline);
  }
  return outline;
}

/** Resolves true once the document holds the new outline; on failure it says why and resolves false. */
export async function changeBookmarks(id: string, nodes: readonly BookmarkNode[]): Promise<boolean> {
  try {
    return await applyDocumentEdit(
      id,
      async (bytes) => (await import("./outlineWriter")).writeOutline(bytes, nodes),
      { quiet: true },
    );
  } catch (error) {
    const t = texts();
    notify(t.feat.bookmarks.failed(errorText(error)), "error");
    return false;
  }
}
