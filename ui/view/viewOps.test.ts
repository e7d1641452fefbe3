import { beforeEach, describe, expect, it } from "vitest";
import type { DocumentRecord } from "../document/documentRecord";
import type { EngineDocument } from "../document/pdfEngine";
import {
  applyFitScale,
  goBack,
  goForward,
  goToPage,
  historyStep,
  readViewDefaults,
  reportPage,
  rotateClockwise,
  rotateCounterClockwise,
  setScale,
  updateView,
  writeViewDefaults,
  zoomIn,
  zoomOut,
} from "./viewOps";

function record(patch: Partial<DocumentRecord> = {}): DocumentRecord {
  return {
    id: "a.pdf", name: "a.pdf", pdfDoc: {} as EngineDocument, pageCount: 20, currentPage: 5, navNonce: 1,
    scale: 1.25, zoomMode: "fitWidth", rotation: 0,
    view: { layout: "continuous", coverPage: false, reverse: false, split: false, contentMode: "page" },
    pageSizes: [], bookmarks: [], history: { back: [], forward: [] },
    ...patch,
  };
}

describe("goToPage", () => {
  it.each([
    [6, undefined, 6, []],
    [4, undefined, 4, []],
    [9, undefined, 9, [5]],
    [6, "jump", 6, [5]],
    [12, "step", 12, []],
    [99, undefined, 20, [5]],
    [0.4, "step", 1, []],
    [5, "jump", 5, []],
  ] as const)("to %s with mode %s lands on %i, back %j", (page, mode, current, back) => {
    const next = goToPage(record({ history: { back: [], forward: [7] } }), page, mode);
    expect(next.currentPage).toBe(current);
    expect(next.navNonce).toBe(2);
    expect(next.history.back).toEqual(back);
    expect(next.history.forward).toEqual(back.length ? [] : [7]);
  });

  it("keeps the last 100 back entries and merges extra fields in the same change", () => {
    const back = Array.from({ length: 100 }, (_, i) => i + 1);
    const next = historyStep(record({ pageCount: 500, currentPage: 300, history: { back, forward: [] } }), 400, {
      zoomMode: "fitPage",
    });
    expect(next.history.back).toHaveLength(100);
    expect(next.history.back[0]).toBe(2);
    expect(next.history.back.at(-1)).toBe(300);
    expect(next.zoomMode).toBe("fitPage");
  });
});

describe("back and forward", () => {
  it("pops the newest valid page, skipping vanished pages and the current one", () => {
    const start = record({ pageCount: 10, currentPage: 5, history: { back: [2, 30, 5, 12], forward: [8] } });
    const back = goBack(start);
    expect(back).toMatchObject({ currentPage: 2, navNonce: 2, history: { back: [], forward: [8, 5] } });
    const forward = goForward(back);
    expect(forward).toMatchObject({ currentPage: 5, navNonce: 3, history: { back: [2], forward: [8] } });
  });

  it("empties the searched list when nothing in it is valid, changing nothing else", () => {
    const start = record({ pageCount: 10, currentPage: 5, history: { back: [5, 11, 0], forward: [3] } });
    expect(goBack(start)).toEqual({ ...start, history: { back: [], forward: [3] } });
    const empty = record();
    expect(goForward(empty)).toBe(empty);
  });
});

describe("page reports and zoom", () => {
  it("reports a page without a jump or history", () => {
    const start = record();
    expect(reportPage(start, 7)).toEqual({ ...start, currentPage: 7 });
    expect(reportPage(start, 5)).toBe(start);
  });

  it.each([
    [(r: DocumentRecord) => setScale(r, 20), 8],
    [(r: DocumentRecord) => setScale(r, (s) => s / 100), 0.1],
    [(r: DocumentRecord) => zoomIn(r), 1.5],
    [(r: DocumentRecord) => zoomOut(r), 1.1],
    [(r: DocumentRecord) => zoomIn(zoomIn({ ...r, scale: 6.4 })), 8],
  ])("explicit zoom %# gives %f in custom mode", (op, scale) => {
    expect(op(record())).toMatchObject({ scale, zoomMode: "custom" });
  });

  it("applies fit scales of at least 0.002 change, keeping the zoom mode", () => {
    const start = record();
    expect(applyFitScale(start, 1.2515)).toBe(start);
    expect(applyFitScale(start, 1.252)).toMatchObject({ scale: 1.252, zoomMode: "fitWidth" });
  });
});

describe("rotation and view", () => {
  it("turns in quarter steps and asks the view to re-anchor", () => {
    expect(rotateClockwise(record({ rotation: 270 }))).toMatchObject({ rotation: 0, navNonce: 2 });
    expect(rotateCounterClockwise(record({ rotation: 0 }))).toMatchObject({ rotation: 270, navNonce: 2 });
    expect(updateView(record(), { reverse: true }).view).toMatchObject({ layout: "continuous", reverse: true });
  });
});

describe("view defaults", () => {
  const stored = new Map<string, string>();
  beforeEach(() => {
    stored.clear();
    (globalThis as { localStorage?: unknown }).localStorage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    };
  });

  it("stores only layout and cover page and reads them back with the other fields at their defaults", () => {
    writeViewDefaults({ layout: "facing", coverPage: true, reverse: true, split: true, contentMode: "text" });
    expect(JSON.parse(stored.get("nivra-view-defaults")!)).toEqual({ layout: "facing", coverPage: true });
    expect(readViewDefaults()).toEqual({ layout: "facing", coverPage: true, reverse: false, split: false, contentMode: "page" });
  });

  it.each(["not json", '{"layout":"spiral","coverPage":"yes"}', "42", "null"])("falls back for %s", (text) => {
    stored.set("nivra-view-defaults", text);
    expect(readViewDefaults()).toMatchObject({ layout: "continuous", coverPage: false });
  });
});
