// Navigation, zoom and view operations on one DocumentRecord: record in, record out.
import type { DocumentRecord, ViewSettings, ZoomMode } from "../document/documentRecord";
import { VIEW_DEFAULTS_KEY, readViewDefaults, writeViewDefaults } from "../document/viewDefaults";
import { clampPage, clampScale, nextZoomStep, previousZoomStep } from "./layout";

export const HISTORY_LIMIT = 100;
export { VIEW_DEFAULTS_KEY, readViewDefaults, writeViewDefaults };
export type NavMode = "jump" | "step";

/** Moves to a page and records where we came from; `extra` fields join the same change. */
export function historyStep(
  record: DocumentRecord,
  page: number,
  extra: Partial<DocumentRecord> = {},
): DocumentRecord {
  const target = clampPage(page, record.pageCount);
  const moved = target !== record.currentPage;
  return {
    ...record,
    ...extra,
    history: moved
      ? { back: [...record.history.back, record.currentPage].slice(-HISTORY_LIMIT), forward: [] }
      : record.history,
    currentPage: target,
    navNonce: record.navNonce + 1,
  };
}

export function goToPage(record: DocumentRecord, page: number, mode?: NavMode): DocumentRecord {
  const target = clampPage(page, record.pageCount);
  if (mode === "jump" || (mode === undefined && Math.abs(target - record.currentPage) > 1)) {
    return historyStep(record, target);
  }
  return { ...record, currentPage: target, navNonce: record.navNonce + 1 };
}

function travel(record: DocumentRecord, from: "back" | "forward"): DocumentRecord {
  const to = from === "back" ? "forward" : "back";
  const source = [...record.history[from]];
  while (source.length > 0) {
    const page = source.pop()!;
    if (page >= 1 && page <= record.pageCount && page !== record.currentPage) {
      const history = {
        [from]: source,
        [to]: [...record.history[to], record.currentPage].slice(-HISTORY_LIMIT),
      } as unknown as DocumentRecord["history"];
      return { ...record, history, currentPage: page, navNonce: record.navNonce + 1 };
    }
  }
  if (record.history[from].length === 0) return record;
  return { ...record, history: { ...record.history, [from]: [] } };
}

export function goBack(record: DocumentRecord): DocumentRecord {
  return travel(record, "back");
}

export function goForward(record: DocumentRecord): DocumentRecord {
  return travel(record, "forward");
}

export function canGoBack(record: DocumentRecord | undefined): boolean {
  return !!record && record.history.back.length > 0;
}

export function canGoForward(record: DocumentRecord | undefined): boolean {
  return !!record && record.history.forward.length > 0;
}

/** The page the view now shows under its reading line: no jump, no history. */
export function reportPage(record: DocumentRecord, page: number): DocumentRecord {
  const target = clampPage(page, record.pageCount);
  return target === record.currentPage ? record : { ...record, currentPage: target };
}

export function setScale(record: DocumentRecord, value: number | ((old: number) => number)): DocumentRecord {
  const scale = clampScale(typeof value === "function" ? value(record.scale) : value);
  if (scale === record.scale && record.zoomMode === "custom") return record;
  return { ...record, scale, zoomMode: "custom" };
}

/** Fit results keep the zoom mode; tiny changes are dropped so resize loops settle. */
export function applyFitScale(record: DocumentRecord, scale: number): DocumentRecord {
  if (!(Math.abs(scale - record.scale) >= 0.002)) return record;
  return { ...record, scale: clampScale(scale) };
}

export function setZoomMode(record: DocumentRecord, zoomMode: ZoomMode): DocumentRecord {
  return record.zoomMode === zoomMode ? record : { ...record, zoomMode };
}

export function zoomIn(record: DocumentRecord): DocumentRecord {
  return setScale(record, nextZoomStep(record.scale));
}

export function zoomOut(record: DocumentRecord): DocumentRecord {
  return setScale(record, previousZoomStep(record.scale));
}

export function rotateClockwise(record: DocumentRecord): DocumentRecord {
  return { ...record, rotation: ((record.rotation + 90) % 360) as DocumentRecord["rotation"], navNonce: record.navNonce + 1 };
}

export function rotateCounterClockwise(record: DocumentRecord): DocumentRecord {
  return { ...record, rotation: ((record.rotation + 270) % 360) as DocumentRecord["rotation"], navNonce: record.navNonce + 1 };
}

export function updateView(record: DocumentRecord, patch: Partial<ViewSettings>): DocumentRecord {
  return { ...record, view: { ...record.view, ...patch }, navNonce: record.navNonce + 1 };
}

/** Whether a view patch changes what new documents start with. */
export function touchesViewDefaults(patch: Partial<ViewSettings>): boolean {
  return "layout" in patch || "coverPage" in patch;
}
