// Edit Text: a click on a line starts an inline edit; committing adds, changes or removes a text
// edit item. A new edit says honestly that the old text stays in the file, and offers to redact it.
import { annotations } from "../../document/annotationStore";
import { newItemId } from "../../document/annotationItems";
import { insideHost, messageDialog } from "../../document/bridge";
import { activeDoc, documentStore } from "../../document/documentStore";
import { createStore } from "../../document/store";
import { redactTexts } from "../../i18n";
import { pageViewport } from "../tools/viewportRegistry";
import { commitOf, editOfLine, type TextEditInProgress } from "./textEditOps";

export const textEditing = createStore<TextEditInProgress | null>(null);

export type OldLineChoice = "redact" | "cover" | "cancel";

/** Asks what to do about the old line; tests answer it themselves. */
let askAboutOldLine = async (): Promise<OldLineChoice> => {
  const t = redactTexts();
  if (!insideHost) return window.confirm(`${t.editWarning}\n\n${t.redactOldLine}?`) ? "redact" : "cover";
  const answer = await messageDialog(t.editWarning, { title: t.editText, kind: "warning", yesLabel: t.redactOldLine, noLabel: t.coverOnly, cancelLabel: t.cancel });
  return answer === "yes" ? "redact" : answer === "no" ? "cover" : "cancel";
};

export function setOldLineQuestion(ask: (() => Promise<OldLineChoice>) | null): void {
  if (ask) askAboutOldLine = ask;
}

export function cancelTextEdit(): void {
  textEditing.set(null);
}

/** Ends the edit in progress with the typed text. */
export async function commitTextEdit(typed: string): Promise<void> {
  const edit = textEditing.get();
  if (!edit) return;
  textEditing.set(null);
  const result = commitOf(edit, typed);
  if (result.type === "remove") annotations.remove(edit.docId, result.itemId);
  else if (result.type === "update") annotations.update(edit.docId, result.itemId, { text: result.text });
  else if (result.type === "add") {
    const choice = await askAboutOldLine();
    if (choice === "cancel") return;
    const created = Date.now();
    annotations.add(edit.docId, { id: newItemId(created), page: edit.page, created, kind: "textEdit", rect: edit.rect, original: edit.original, text: result.text, size: edit.size });
    if (choice === "redact") {
      annotations.add(edit.docId, { id: newItemId(created), page: edit.page, created, kind: "redact", rects: [edit.rect], text: edit.original });
      // The redaction code loads only when an old line is really redacted.
      const { applyRedaction } = await import("../redact/redactActions");
      await applyRedaction(edit.docId);
    }
  }
}

function startFromClick(target: Element): boolean {
  const doc = activeDoc();
  const pageEl = target.closest<HTMLElement>('[data-pane="primary"] .nv-page[data-page]');
  if (!doc || !pageEl) return false;
  const page = Number(pageEl.dataset.page);
  const g = pageViewport(doc.id, page);
  if (!g) return false;
  const origin = pageEl.getBoundingClientRect();
  const itemEl = target.closest<HTMLElement>(".nv-annot-textEdit[data-item-id]");
  if (itemEl) {
    const item = annotations.list(doc.id).find((i) => i.id === itemEl.dataset.itemId);
    if (!item || item.kind !== "textEdit") return false;
    const r = itemEl.getBoundingClientRect();
    textEditing.set({
      docId: doc.id,
      page,
      rect: item.rect,
      original: item.original,
      text: item.text,
      size: item.size,
      itemId: item.id,
      box: { left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height },
    });
    return true;
  }
  const span = target.closest<HTMLElement>(".nv-text-layer span");
  const text = span?.textContent ?? "";
  if (!span || text.trim() === "") return false;
  const r = span.getBoundingClientRect();
  const fontPx = parseFloat(getComputedStyle(span).fontSize) || r.height;
  textEditing.set(editOfLine(doc.id, page, g, { left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height }, Math.min(fontPx, r.height * 1.2), text));
  return true;
}

export function installTextEditing(): () => void {
  const onClick = (e: MouseEvent) => {
    if (documentStore.get().cursorMode !== "editText") return;
    const target = e.target as Element | null;
    if (!target?.closest || target.closest(".nv-text-editor")) return;
    if (textEditing.get()) return;
    if (!startFromClick(target)) return;
    e.preventDefault();
    e.stopPropagation();
    window.getSelection()?.removeAllRanges();
  };
  // Leaving the mode ends the edit as typed.
  const stop = documentStore.subscribe(() => {
    const edit = textEditing.get();
    if (edit && documentStore.get().cursorMode !== "editText") textEditing.set(null);
  });
  window.addEventListener("click", onClick, true);
  return () => {
    window.removeEventListener("click", onClick, true);
    stop();
  };
}
