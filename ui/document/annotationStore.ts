// Unsaved annotations and the undo history of each open document, plus the shared tool state.
import { useSyncExternalStore } from "react";
import { readJsonSetting, readSetting, writeSetting } from "./settings";
import type { AnnotationItem, MeasureScale } from "./annotationItems";

export const MAX_UNDO = 15;

export interface UndoEntry {
  readonly items: readonly AnnotationItem[];
  /** The document bytes before a byte-level edit. */
  readonly bytes?: Uint8Array;
}

export interface DocAnnotations {
  readonly items: readonly AnnotationItem[];
  readonly undo: readonly UndoEntry[];
  readonly fileDirty: boolean;
}

export interface ToolState {
  readonly color: string;
  readonly penColor: string;
  readonly markup: "highlight" | "underline" | "strikeout";
  readonly shape: "rect" | "ellipse" | "line" | "arrow";
  readonly stamp: string;
  readonly selectedId: string | null;
  readonly editingNoteId: string | null;
  readonly selectedFileAnnot: string | null;
  readonly pendingSignature: { dataUrl: string; aspect: number } | null;
  readonly pendingImage: { dataUrl: string; aspect: number } | null;
  readonly measureMode: "distance" | "perimeter" | "area";
  readonly measureScale: MeasureScale;
  readonly polyCloud: boolean;
  readonly redactMode: "text" | "area";
  readonly customStampId: string | null;
  readonly pendingAttach: { name: string; mime: string; data: Uint8Array } | null;
  readonly pendingLink: { docId: string; page: number; rect: unknown; id?: string } | null;
}

function storedScale(): MeasureScale {
  const s = readJsonSetting<Partial<MeasureScale>>("nivra-measure-scale");
  return s && typeof s === "object" && typeof s.ratio === "number" && s.ratio > 0 && typeof s.unit === "string" && s.unit
    ? { ratio: s.ratio, unit: s.unit }
    : { ratio: 1, unit: "mm" };
}

function initialTools(): ToolState {
  return {
    color: readSetting("nivra-annot-color") || "yellow",
    penColor: readSetting("nivra-pen-color") || "red",
    markup: "highlight",
    shape: "rect",
    stamp: "approved",
    selectedId: null,
    editingNoteId: null,
    selectedFileAnnot: null,
    pendingSignature: null,
    pendingImage: null,
    measureMode: "distance",
    measureScale: storedScale(),
    polyCloud: false,
    redactMode: "text",
    customStampId: null,
    pendingAttach: null,
    pendingLink: null,
  };
}

let docs = new Map<string, DocAnnotations>();
let tools: ToolState = initialTools();
let version = 0;
const listeners = new Set<() => void>();

function notify(): void {
  version++;
  for (const listener of [...listeners]) listener();
}

function stateOf(id: string): DocAnnotations {
  return docs.get(id) ?? { items: [], undo: [], fileDirty: false };
}

function put(id: string, state: DocAnnotations): void {
  docs = new Map(docs).set(id, state);
}

function pushUndo(undo: readonly UndoEntry[], entry: UndoEntry): UndoEntry[] {
  const next = [...undo, entry];
  return next.length > MAX_UNDO ? next.slice(next.length - MAX_UNDO) : next;
}

function commit(id: string, items: readonly AnnotationItem[]): void {
  const s = stateOf(id);
  put(id, { ...s, items, undo: pushUndo(s.undo, { items: s.items }) });
  notify();
}

/** Removes a blank note or text box and the undo entry its creation made. */
function dropBlank(id: string, itemId: string): boolean {
  const s = docs.get(id);
  const item = s?.items.find((i) => i.id === itemId);
  if (!s || !item || (item.kind !== "note" && item.kind !== "textbox") || item.text.trim() !== "") return false;
  put(id, { ...s, items: s.items.filter((i) => i.id !== itemId), undo: s.undo.slice(0, -1) });
  return true;
}

export const annotations = {
  list: (id: string): readonly AnnotationItem[] => docs.get(id)?.items ?? [],
  add(id: string, item: AnnotationItem): void {
    commit(id, [...stateOf(id).items, item]);
  },
  update(id: string, itemId: string, patch: Partial<AnnotationItem>, recordUndo = true): void {
    const items = stateOf(id).items.map((i) => (i.id === itemId ? ({ ...i, ...patch } as AnnotationItem) : i));
    if (recordUndo) return commit(id, items);
    put(id, { ...stateOf(id), items });
    notify();
  },
  remove(id: string, itemId: string): void {
    if (tools.selectedId === itemId || tools.editingNoteId === itemId) {
      tools = { ...tools, selectedId: null, editingNoteId: null };
    }
    commit(
      id,
      stateOf(id).items.filter((i) => i.id !== itemId),
    );
  },
  markFormDirty(id: string): void {
    const s = stateOf(id);
    if (s.fileDirty) return;
    put(id, { ...s, fileDirty: true });
    notify();
  },
  dropSilently(id: string, itemIds: readonly string[]): void {
    const s = stateOf(id);
    put(id, { ...s, items: s.items.filter((i) => !itemIds.includes(i.id)) });
    notify();
  },
  recordFileEdit(id: string, previousBytes: Uint8Array, itemsBefore?: readonly AnnotationItem[]): void {
    const s = stateOf(id);
    put(id, { ...s, fileDirty: true, undo: pushUndo(s.undo, { items: itemsBefore ?? s.items, bytes: previousBytes }) });
    notify();
  },
  remapPages(id: string, map: (page: number) => number | null): void {
    const s = docs.get(id);
    if (!s) return;
    const items: AnnotationItem[] = [];
    for (const item of s.items) {
      const page = map(item.page);
      if (page !== null) items.push(page === item.page ? item : { ...item, page });
    }
    put(id, { ...s, items });
    notify();
  },
  async undo(id: string): Promise<boolean> {
    const s = docs.get(id);
    const entry = s?.undo.at(-1);
    if (!s || !entry) return false;
    put(id, { ...s, items: entry.items, undo: s.undo.slice(0, -1) });
    setTools({ selectedId: null, editingNoteId: null, selectedFileAnnot: null });
    if (entry.bytes && documentReplacer) {
      // A reload that fails leaves the restored items; the entry is used up either way.
      await documentReplacer(id, entry.bytes).catch(() => undefined);
    }
    notify();
    return true;
  },
  canUndo: (id: string): boolean => (docs.get(id)?.undo.length ?? 0) > 0,
  dropEmptyNote(id: string, itemId: string): void {
    if (dropBlank(id, itemId)) notify();
  },
  isDirty(id: string): boolean {
    const s = docs.get(id);
    return !!s && (s.items.length > 0 || s.fileDirty);
  },
  dirtyDocs(): string[] {
    return [...docs.keys()].filter((id) => annotations.isDirty(id));
  },
  /**
   * After a save: the written items, the undo history and the dirty flag go; items drawn or
   * changed while the save ran stay unsaved.
   */
  clearSaved(id: string, written: readonly AnnotationItem[]): void {
    const s = docs.get(id);
    if (!s) return;
    const saved = new Set(written);
    const items = s.items.filter((item) => !saved.has(item));
    if (items.length === 0) return annotations.clear(id);
    put(id, { items, undo: [], fileDirty: false });
    tools = { ...tools, selectedFileAnnot: null };
    notify();
  },
  clear(id: string): void {
    if (docs.has(id)) {
      docs = new Map(docs);
      docs.delete(id);
    }
    tools = { ...tools, selectedId: null, editingNoteId: null, selectedFileAnnot: null };
    notify();
  },
};

export function getTools(): ToolState {
  return tools;
}

export function setTools(patch: Partial<ToolState>): void {
  if (tools.editingNoteId && "editingNoteId" in patch && patch.editingNoteId !== tools.editingNoteId) {
    for (const id of docs.keys()) dropBlank(id, tools.editingNoteId);
  }
  tools = { ...tools, ...patch };
  if (patch.color) writeSetting("nivra-annot-color", patch.color);
  if (patch.penColor) writeSetting("nivra-pen-color", patch.penColor);
  if (patch.measureScale) writeSetting("nivra-measure-scale", JSON.stringify(patch.measureScale));
  notify();
}

export function subscribeAnnotations(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Re-renders on every change of the store or the tool state. */
function useVersion(): number {
  return useSyncExternalStore(subscribeAnnotations, () => version);
}

export function useItems(id: string): readonly AnnotationItem[] {
  useVersion();
  return annotations.list(id);
}

export function useTools(): ToolState {
  useVersion();
  return tools;
}

export function useIsDirty(id: string): boolean {
  useVersion();
  return annotations.isDirty(id);
}

export function useCanUndo(id: string): boolean {
  useVersion();
  return annotations.canUndo(id);
}

type DocumentReplacer = (id: string, bytes: Uint8Array) => Promise<void>;
let documentReplacer: DocumentReplacer | null = null;

/** The document store's `replaceDocument`, used when undoing a byte-level edit. */
export function registerDocumentReplacer(replacer: DocumentReplacer | null): void {
  documentReplacer = replacer;
}

/** For tests: forget every document and reset the tool state. */
export function resetAnnotationsForTests(): void {
  docs = new Map();
  tools = initialTools();
  notify();
}
