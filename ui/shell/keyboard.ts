// The window-wide keyboard map: one handler, first match wins.
import { primaryPaneControl } from "../view/paneControl";
import * as view from "../view/viewActions";
import { appState, stopAutoScroll, toggleAutoScroll, toggleNight } from "./appState";
import type { Layout } from "./documentRecord";
import { closeWithGuard, cycleTab, reopenLastClosed } from "./documents";
import { activeDoc, documentStore, setCursorMode } from "./documentStore";
import { showOpenDialog } from "./startup";
import { exitReadMode, toggleFullscreen, toggleReadMode } from "./viewModes";

export type KeyHandler = (event: KeyboardEvent) => boolean;

/** Handlers of later features run before the built-in map. */
const extraHandlers = new Set<KeyHandler>();

export function addKeyHandler(handler: KeyHandler): () => void {
  extraHandlers.add(handler);
  return () => extraHandlers.delete(handler);
}

export function isField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName);
}

function dialogOpen(): boolean {
  return typeof document !== "undefined" && document.querySelector('[aria-modal="true"]') !== null;
}

const layoutKeys: Record<string, Layout> = { "1": "single", "2": "continuous", "3": "facing", "4": "continuousFacing" };
const isPlus = (e: KeyboardEvent) => e.key === "+" || e.key === "=" || e.code === "NumpadAdd";
const isMinus = (e: KeyboardEvent) => e.key === "-" || e.key === "_" || e.code === "NumpadSubtract";

let toolBeforeSpace: string | null = null;

function escape(e: KeyboardEvent): boolean {
  if (isField(e.target)) {
    (e.target as HTMLElement).blur();
    return true;
  }
  if (appState.get().autoScroll) {
    stopAutoScroll();
    return true;
  }
  const { readMode, fullscreen } = appState.get();
  if (readMode || fullscreen) {
    exitReadMode();
    return true;
  }
  const mode = documentStore.get().cursorMode;
  if (mode !== "select" && mode !== "hand") {
    setCursorMode("select");
    return true;
  }
  return false;
}

/** The built-in map; true when the key was used. */
export function handleKey(e: KeyboardEvent): boolean {
  if (e.key === "Escape") return escape(e);
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (e.key === "F5" || (ctrl && key === "r")) return true; // no reloads
  if (dialogOpen()) return false;
  const doc = activeDoc();
  const field = isField(e.target);

  if (ctrl) {
    if (e.altKey && key === "n") return toggleNight(), true;
    if (e.shiftKey && key === "t") return reopenLastClosed(), true;
    if (e.shiftKey && key === "h") return doc ? (toggleAutoScroll(), true) : false;
    if (e.shiftKey && doc && (isPlus(e) || e.code === "Equal")) return view.rotateClockwise(), true;
    if (e.shiftKey && doc && isMinus(e)) return view.rotateCounterClockwise(), true;
    const digit = /^Digit([1-4])$/.exec(e.code)?.[1];
    if (e.shiftKey && digit) {
      if (doc) view.updateView({ layout: layoutKeys[digit], contentMode: "page" });
      return !!doc;
    }
    if (e.key === "Tab" || e.key === "PageDown" || e.key === "PageUp") {
      cycleTab(e.key === "PageUp" || (e.key === "Tab" && e.shiftKey) ? -1 : 1);
      return true;
    }
    if (key === "o" && !e.shiftKey) return void showOpenDialog(), true;
    if ((key === "w" || e.key === "F4") && doc) return void closeWithGuard(doc.id), true;
    if (!doc) return false;
    if (key === "h" && !e.shiftKey) return toggleReadMode(), true;
    if (isPlus(e)) return view.zoomIn(), true;
    if (isMinus(e)) return view.zoomOut(), true;
    if (e.code === "Digit0" || e.code === "Numpad0") return view.setZoomMode("fitPage"), true;
    if (e.code === "Digit1") return view.actualSize(), true;
    if (e.code === "Digit2") return view.setZoomMode("fitWidth"), true;
    if (e.code === "Digit3") return view.setZoomMode("fitVisible"), true;
    if (e.key === "\\") return view.updateView({ split: !doc.view.split }), true;
    return false;
  }

  if (e.key === "F11") return doc ? (toggleFullscreen(), true) : false;
  if (e.altKey) {
    if (doc && !field && !e.shiftKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      if (e.key === "ArrowLeft") view.goBack();
      else view.goForward();
      return true;
    }
    return false;
  }
  if (!doc || field) return false;

  const pane = primaryPaneControl();
  switch (e.key) {
    case "ArrowUp":
    case "ArrowDown":
      if (!view.autoScrollKey(e.key)) pane?.line(e.key === "ArrowDown" ? 1 : -1);
      return true;
    case "ArrowRight":
    case "ArrowLeft":
      pane?.spread(e.key === "ArrowRight" ? 1 : -1);
      return true;
    case "PageDown":
    case "PageUp":
      pane?.screen(e.key === "PageDown" ? 1 : -1);
      return true;
    case "Home":
    case "End":
      view.goToPage(e.key === "Home" ? 1 : doc.pageCount, "jump");
      return true;
  }
  if (key === "h" || key === "v" || key === "s") {
    setCursorMode(key === "h" ? "hand" : key === "v" ? "select" : "snapshot");
    return true;
  }
  if (e.key === " " && !e.repeat && documentStore.get().cursorMode !== "hand") {
    toolBeforeSpace = documentStore.get().cursorMode;
    setCursorMode("hand");
    return true;
  }
  return false;
}

export function installKeyboard(): () => void {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.defaultPrevented) return;
    for (const handler of extraHandlers) if (handler(e)) return void e.preventDefault();
    if (handleKey(e)) e.preventDefault();
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (e.key === " " && toolBeforeSpace !== null) {
      setCursorMode(toolBeforeSpace);
      toolBeforeSpace = null;
    }
  };
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keyup", onKeyUp);
  return () => {
    window.removeEventListener("keydown", onKeyDown);
    window.removeEventListener("keyup", onKeyUp);
  };
}
