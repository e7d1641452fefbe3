// The window-wide keyboard map: one handler, first match wins.
import { saveDocument } from "../document/saving";
import { undoDocumentEdit } from "../document/documentEdit";
import { primaryPaneControl } from "../view/paneControl";
import { toggleContentMode } from "../view/textflow/contentMode";
import { readActiveDocument, readAloud, readingActive } from "../view/textflow/readAloudCommand";
import { stepSearch } from "../view/search/searchActions";
import * as view from "../view/viewActions";
import { appState, stopAutoScroll, toggleAutoScroll, toggleNight } from "../document/appState";
import { closeBackstage, isBackstageOpen, openBackstage, openFilePage } from "./backstage/backstageStore";
import type { Layout } from "../document/documentRecord";
import { closeWithGuard, cycleTab, reopenLastClosed } from "../document/documents";
import { activeDoc, documentStore, setCursorMode, setIsSidebarOpen } from "../document/documentStore";
import { focusRibbonField } from "./ribbon/focusField";
import { selectRibbonTab } from "./ribbon/ribbonTab";
import { hideShortcuts, shortcutsStore, showShortcuts } from "./shortcutsStore";
import { texts } from "../i18n";
import { isComposing, isField, registerScreenCover, runKeyHandlers } from "../document/keys";
import { notify } from "../document/toasts";
import { exitReadMode, toggleFullscreen, toggleReadMode } from "./viewModes";
import { openPrintDialog } from "../print/printDialogStore";

/** A modal dialog other than the backstage (shortcuts, password, print, signature). */
function otherDialogOpen(): boolean {
  if (shortcutsStore.get()) return true;
  return typeof document !== "undefined" && document.querySelector('[aria-modal="true"]:not([data-backstage])') !== null;
}

const layoutKeys: Record<string, Layout> = { "1": "single", "2": "continuous", "3": "facing", "4": "continuousFacing" };
// Shift changes the character (Shift+= is "+", Shift+1 is "!"), so these go by physical key.
const isPlus = (e: KeyboardEvent) => e.key === "+" || e.code === "Equal" || e.code === "NumpadAdd";
const isMinus = (e: KeyboardEvent) => e.key === "-" || e.key === "_" || e.code === "Minus" || e.code === "NumpadSubtract";
// Letters go by character; the physical key stands in when a modifier produced another character.
const letter = (e: KeyboardEvent) =>
  (/^[a-z]$/i.test(e.key) ? e.key : (/^Key([A-Z])$/.exec(e.code)?.[1] ?? (e.key.length === 1 ? e.key : ""))).toLowerCase();

let toolBeforeSpace: string | null = null;

function escape(e: KeyboardEvent): boolean {
  if (shortcutsStore.get() || isBackstageOpen()) {
    hideShortcuts();
    closeBackstage();
    return true;
  }
  if (otherDialogOpen()) return false; // such dialogs close themselves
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

/** Leaves read mode, then focuses a ribbon field once the ribbon is back. */
function focusField(name: "find" | "page"): void {
  exitReadMode();
  if (name === "page") selectRibbonTab("home");
  setTimeout(() => focusRibbonField(name), 30);
}

/** The built-in map; true when the key was used. */
export function handleKey(e: KeyboardEvent): boolean {
  if (isComposing(e)) return false;
  if (e.key === "Escape") return escape(e);
  const ctrl = e.ctrlKey || e.metaKey;
  const key = letter(e);
  if (e.key === "F5" || (ctrl && key === "r")) return true; // no reloads
  if (otherDialogOpen()) return false;
  const doc = activeDoc();

  // Save and Save As work from anywhere, text fields included.
  if (ctrl && !e.altKey && key === "s") {
    if (!doc) return false;
    if (e.repeat) return true;
    closeBackstage();
    void saveDocument(e.shiftKey, doc.id);
    return true;
  }

  if (ctrl && !e.altKey && !e.shiftKey && key === "z" && doc && !isField(e.target) && !isBackstageOpen()) {
    const id = doc.id;
    void undoDocumentEdit(id).then((undone) => undone && notify(texts().annot.undone));
    return true;
  }

  if (isBackstageOpen()) {
    // Only these act over the backstage, closing it first.
    if (ctrl && !e.altKey && !e.shiftKey && key === "o") return openBackstage("open"), true;
    if (ctrl && !e.altKey && !e.shiftKey && key === "p" && doc) {
      closeBackstage();
      openPrintDialog(doc.id);
      return true;
    }
    if (ctrl && !e.altKey && !e.shiftKey && (key === "w" || e.key === "F4") && doc) {
      closeBackstage();
      void closeWithGuard(doc.id);
      return true;
    }
    return false;
  }

  const field = isField(e.target);

  if (e.altKey && !ctrl && !e.shiftKey && key === "f") return openFilePage(), true;
  if (ctrl && !e.altKey && !e.shiftKey && key === "d") return doc ? (openBackstage("info"), true) : false;

  if (ctrl) {
    if (e.altKey) return key === "n" ? (toggleNight(), true) : false;
    if (e.shiftKey && key === "t") return reopenLastClosed(), true;
    if (e.shiftKey && key === "h") return doc ? (toggleAutoScroll(), true) : false;
    if (e.shiftKey && (key === "v" || key === "b")) return doc && !field ? (readActiveDocument(key === "b"), true) : false;
    if (e.shiftKey && key === "c") return readingActive() ? (readAloud.togglePause(), true) : false;
    if (e.shiftKey && key === "e") return readingActive() ? (readAloud.stop(), true) : false;
    if (e.shiftKey && isPlus(e)) return doc ? (view.rotateClockwise(), true) : false;
    if (e.shiftKey && isMinus(e)) return doc ? (view.rotateCounterClockwise(), true) : false;
    const digit = /^Digit([1-4])$/.exec(e.code)?.[1];
    if (e.shiftKey && digit) {
      if (doc) view.updateView({ layout: layoutKeys[digit], contentMode: "page" });
      return !!doc;
    }
    if (e.key === "Tab" || e.key === "PageDown" || e.key === "PageUp") {
      cycleTab(e.key === "PageUp" || (e.key === "Tab" && e.shiftKey) ? -1 : 1);
      return true;
    }
    if (e.shiftKey) return false;
    if (key === "o") return openBackstage("open"), true;
    if (!doc) return false;
    if (key === "w" || e.key === "F4") return void closeWithGuard(doc.id), true;
    if (key === "p") return openPrintDialog(doc.id), true;
    if (key === "f") return focusField("find"), true;
    if (key === "g") return focusField("page"), true;
    if (key === "h") return toggleReadMode(), true;
    if (isPlus(e)) return view.zoomIn(), true;
    if (isMinus(e)) return view.zoomOut(), true;
    if (e.code === "Digit0" || e.code === "Numpad0") return view.setZoomMode("fitPage"), true;
    if (e.code === "Digit1") return view.actualSize(), true;
    if (e.code === "Digit2") return view.setZoomMode("fitWidth"), true;
    if (e.code === "Digit3") return view.setZoomMode("fitVisible"), true;
    if (e.code === "Digit4") return toggleContentMode("reflow"), true;
    if (e.code === "Digit5") return toggleContentMode("text"), true;
    if (e.code === "Backslash" || e.key === "\\") return view.updateView({ split: !doc.view.split }), true;
    return false;
  }

  if (e.key === "F1") return showShortcuts(), true;
  if (e.key === "F11") return doc ? (toggleFullscreen(), true) : false;
  if (e.key === "F4") return setIsSidebarOpen(), true;
  if (e.key === "F3") return doc ? (stepSearch(e.shiftKey ? -1 : 1), true) : false;
  if (e.altKey) {
    if (e.key === "Home" && !e.shiftKey) return openBackstage("recent"), true;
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
  if (!e.shiftKey && (key === "h" || key === "v" || key === "s")) {
    setCursorMode(key === "h" ? "hand" : key === "v" ? "select" : "snapshot");
    return true;
  }
  if (e.key === " ") {
    if (!e.repeat && documentStore.get().cursorMode !== "hand") {
      toolBeforeSpace = documentStore.get().cursorMode;
      setCursorMode("hand");
    }
    // Held Space repeats; the page must not scroll meanwhile.
    return toolBeforeSpace !== null;
  }
  return false;
}

export function installKeyboard(): () => void {
  registerScreenCover(() => shortcutsStore.get() || isBackstageOpen());
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.defaultPrevented || isComposing(e)) return;
    if (runKeyHandlers(e)) return void e.preventDefault();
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
    registerScreenCover(null);
    window.removeEventListener("keydown", onKeyDown);
    window.removeEventListener("keyup", onKeyUp);
  };
}
