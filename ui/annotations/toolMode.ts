// Choosing tools from the ribbon and the keyboard, and the rules that keep the tool consistent.
import { appState } from "../document/appState";
import type { CursorMode } from "../document/documentRecord";
import { activeDoc, documentStore, setCursorMode } from "../document/documentStore";
import { isField } from "../document/keys";
import { annotations, getTools, setTools, subscribeAnnotations, type ToolState } from "../document/annotationStore";

type Variant = Partial<Pick<ToolState, "markup" | "shape" | "polyCloud" | "measureMode" | "redactMode">>;

const cursorMode = () => documentStore.get().cursorMode;

function variantIsCurrent(variant: Variant): boolean {
  const tools = getTools();
  return (Object.keys(variant) as (keyof Variant)[]).every((k) => tools[k] === variant[k]);
}

/** Pressing a tool button: the current tool and variant go back to "select", anything else becomes current. */
export function chooseTool(mode: CursorMode, variant: Variant = {}): void {
  if (cursorMode() === mode && variantIsCurrent(variant)) {
    setCursorMode("select");
    return;
  }
  if (Object.keys(variant).length > 0) setTools(variant);
  setCursorMode(mode);
}

export function isToolActive(mode: CursorMode, current: CursorMode, tools: ToolState, variant: Variant = {}): boolean {
  if (current !== mode) return false;
  return (Object.keys(variant) as (keyof Variant)[]).every((k) => tools[k] === variant[k]);
}

/** A one-shot tool without its pending value falls back to "select". */
function cleanUpMode(): void {
  const mode = cursorMode();
  const tools = getTools();
  if (
    (mode === "signature" && !tools.pendingSignature) ||
    (mode === "image" && !tools.pendingImage) ||
    (mode === "attach" && !tools.pendingAttach)
  ) {
    setCursorMode("select");
  }
}

function dialogOpen(): boolean {
  return document.querySelector('[aria-modal="true"], dialog[open]') !== null;
}

/** Tool keys; runs before the window's built-in map. */
export function annotationKey(e: KeyboardEvent): boolean {
  const doc = activeDoc();
  if (!doc || dialogOpen()) return false;
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.altKey && !ctrl && !e.shiftKey) {
    const tool = ({ KeyH: "highlight", KeyN: "note", KeyT: "textbox", KeyP: "ink" } as Record<string, string>)[e.code];
    if (!tool) return false;
    setCursorMode(cursorMode() === tool ? "select" : tool);
    return true;
  }
  if (ctrl || e.altKey || isField(e.target)) return false;
  const tools = getTools();
  if ((e.key === "Delete" || e.key === "Backspace") && tools.selectedId) {
    annotations.remove(doc.id, tools.selectedId);
    return true;
  }
  if (e.key === "Escape") {
    const { autoScroll, readMode, fullscreen } = appState.get();
    if (autoScroll || readMode || fullscreen) return false;
    if (tools.editingNoteId) return setTools({ editingNoteId: null }), true;
    if (tools.selectedId || tools.selectedFileAnnot) return setTools({ selectedId: null, selectedFileAnnot: null }), true;
    if (tools.pendingSignature || cursorMode() === "signature") {
      setTools({ pendingSignature: null });
      setCursorMode("select");
      return true;
    }
  }
  return false;
}

/** Keeps the tool rules in force; returns the removal. */
export function installToolRules(): () => void {
  const stopTools = subscribeAnnotations(cleanUpMode);
  const stopDocs = documentStore.subscribe(cleanUpMode);
  return () => {
    stopTools();
    stopDocs();
  };
}
