// Window-wide keys of the document shell.
import { closeWithGuard, cycleTab, reopenLastClosed } from "./documents";
import { documentStore } from "./documentStore";
import { showOpenDialog } from "./startup";
import { exitReadMode, toggleFullscreen, toggleReadMode } from "./viewModes";

export interface KeyHandler {
  (event: KeyboardEvent): boolean;
}

/** Extra handlers (the page view's keys) run after the shell's own. */
const extraHandlers = new Set<KeyHandler>();

export function addKeyHandler(handler: KeyHandler): () => void {
  extraHandlers.add(handler);
  return () => extraHandlers.delete(handler);
}

export function shellKey(e: KeyboardEvent): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  const active = documentStore.get().activeDocId;
  if (ctrl && !e.altKey && (e.key === "w" || e.key === "W" || e.key === "F4")) {
    if (active) void closeWithGuard(active);
    return true;
  }
  if (ctrl && e.shiftKey && (e.key === "T" || e.key === "t")) {
    reopenLastClosed();
    return true;
  }
  if (ctrl && e.key === "Tab") {
    cycleTab(e.shiftKey ? -1 : 1);
    return true;
  }
  if (ctrl && (e.key === "PageDown" || e.key === "PageUp")) {
    cycleTab(e.key === "PageDown" ? 1 : -1);
    return true;
  }
  if (ctrl && !e.shiftKey && (e.key === "o" || e.key === "O")) {
    void showOpenDialog();
    return true;
  }
  if (ctrl && !e.shiftKey && (e.key === "h" || e.key === "H")) {
    if (active) toggleReadMode();
    return true;
  }
  if (e.key === "F11") {
    if (active) toggleFullscreen();
    return true;
  }
  if (e.key === "Escape") {
    exitReadMode();
    return false; // others may also use Escape
  }
  return false;
}

export function installKeyboard(): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented) return;
    let handled = shellKey(e);
    for (const handler of extraHandlers) if (!handled) handled = handler(e);
    if (handled) e.preventDefault();
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
