// What the status bar says, from the document and the application state.
import type { Catalogue } from "../../i18n";
import type { AppState } from "../../document/appState";
import type { DocumentRecord } from "../../document/documentRecord";

/** The active flags, in the order they are shown. */
export function statusFlags(doc: Pick<DocumentRecord, "view">, app: Pick<AppState, "nightMode" | "autoScroll" | "autoScrollSpeed">, t: Catalogue): string[] {
  const flags: string[] = [];
  if (doc.view.contentMode === "reflow") flags.push(t.status.reflow);
  if (doc.view.contentMode === "text") flags.push(t.status.textViewer);
  if (doc.view.reverse) flags.push(t.status.reverse);
  if (doc.view.split) flags.push(t.status.split);
  if (app.nightMode) flags.push(t.status.night);
  if (app.autoScroll) flags.push(t.status.autoScroll(app.autoScrollSpeed));
  return flags;
}

/** Without a document: ready, or how many documents are open. */
export function idleStatus(documentCount: number, t: Catalogue): string {
  return documentCount > 0 ? t.status.docsOpen(documentCount) : t.status.ready;
}
