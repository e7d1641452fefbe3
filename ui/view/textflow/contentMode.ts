// Switching between the page view and the two text-flow modes.
import type { ContentMode } from "../../document/documentRecord";
import { activeDoc } from "../../document/documentStore";
import { updateView } from "../viewActions";

/** Turns a text-flow mode on, or back to the page view when it is already on. */
export function toggleContentMode(mode: Exclude<ContentMode, "page">): void {
  const doc = activeDoc();
  if (!doc) return;
  updateView({ contentMode: doc.view.contentMode === mode ? "page" : mode }, doc.id);
}
