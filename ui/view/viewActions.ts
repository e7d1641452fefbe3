// The view operations bound to the document store, for components, the ribbon and the keyboard.
import type { DocumentRecord, ViewSettings, ZoomMode } from "../document/documentRecord";
import { documentStore, setCursorMode, updateActive, updateRecord } from "../document/documentStore";
import { appState, setAutoScrollSpeed } from "../document/appState";
import { storeLoupeZoom } from "./loupeZoom";
import * as ops from "./viewOps";

function onDoc(id: string | undefined, change: (record: DocumentRecord) => DocumentRecord): void {
  if (id) updateRecord(id, change);
  else updateActive(change);
}

export function goToPage(page: number, mode?: ops.NavMode, id?: string): void {
  onDoc(id, (r) => ops.goToPage(r, page, mode));
}

/** A history-recorded move with extra fields in the same change. */
export function goToPageWithHistory(page: number, extra: Partial<DocumentRecord> = {}, id?: string): void {
  onDoc(id, (r) => ops.historyStep(r, page, extra));
}

export const goBack = (id?: string) => onDoc(id, ops.goBack);
export const goForward = (id?: string) => onDoc(id, ops.goForward);
export const reportPage = (id: string, page: number) => updateRecord(id, (r) => ops.reportPage(r, page));
export const setScale = (value: number | ((old: number) => number), id?: string) =>
  onDoc(id, (r) => ops.setScale(r, value));
export const applyFitScale = (id: string, scale: number) => updateRecord(id, (r) => ops.applyFitScale(r, scale));
export const setZoomMode = (mode: ZoomMode, id?: string) => onDoc(id, (r) => ops.setZoomMode(r, mode));
export const zoomIn = (id?: string) => onDoc(id, ops.zoomIn);
export const zoomOut = (id?: string) => onDoc(id, ops.zoomOut);
export const actualSize = () => setScale(1);
export const setZoomPercent = (percent: number) => setScale(percent / 100);
export const rotateClockwise = (id?: string) => onDoc(id, ops.rotateClockwise);
export const rotateCounterClockwise = (id?: string) => onDoc(id, ops.rotateCounterClockwise);

export function updateView(patch: Partial<ViewSettings>, id?: string): void {
  onDoc(id, (r) => ops.updateView(r, patch));
  if (!ops.touchesViewDefaults(patch)) return;
  const state = documentStore.get();
  const record = state.documents.find((d) => d.id === (id ?? state.activeDocId));
  if (record) ops.writeViewDefaults(record.view);
}

/** Stores the loupe magnification and switches to the loupe. */
export function chooseLoupeZoom(magnification: number): void {
  storeLoupeZoom(magnification);
  setCursorMode("loupe");
}

/**
 * Up and Down while auto-scroll runs change its speed by one; true when the key was used.
 * The keyboard map calls this before its own Up/Down handling.
 */
export function autoScrollKey(key: string): boolean {
  const { autoScroll, autoScrollSpeed } = appState.get();
  if (!autoScroll || (key !== "ArrowUp" && key !== "ArrowDown")) return false;
  setAutoScrollSpeed(autoScrollSpeed + (key === "ArrowUp" ? 1 : -1));
  return true;
}
