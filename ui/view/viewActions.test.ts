import { beforeEach, describe, expect, it } from "vitest";
import { appState } from "../document/appState";
import type { DocumentRecord } from "../document/documentRecord";
import { documentStore } from "../document/documentStore";
import type { EngineDocument } from "../document/pdfEngine";
import { loupeZoomStore, parseLoupeZoom } from "./loupeZoom";
import { autoScrollKey, chooseLoupeZoom, updateView } from "./viewActions";

const stored = new Map<string, string>();

function record(id: string): DocumentRecord {
  return {
    id, name: id, pdfDoc: {} as EngineDocument, pageCount: 3, currentPage: 1, navNonce: 1, scale: 1, zoomMode: "custom",
    rotation: 0, view: { layout: "continuous", coverPage: false, reverse: false, split: false, contentMode: "page" },
    pageSizes: [], bookmarks: [], history: { back: [], forward: [] },
  };
}

beforeEach(() => {
  stored.clear();
  (globalThis as { localStorage?: unknown }).localStorage = {
    getItem: (k: string) => stored.get(k) ?? null,
    setItem: (k: string, v: string) => void stored.set(k, v),
  };
  documentStore.set((s) => ({ ...s, documents: [record("a"), record("b")], activeDocId: "b", cursorMode: "select" }));
});

describe("view changes through the store", () => {
  it("persists the defaults only for layout or cover page, from the changed record", () => {
    updateView({ reverse: true });
    expect(stored.has("nivra-view-defaults")).toBe(false);
    updateView({ coverPage: true }, "a");
    expect(JSON.parse(stored.get("nivra-view-defaults")!)).toEqual({ layout: "continuous", coverPage: true });
    const [a, b] = documentStore.get().documents;
    expect([a.navNonce, a.view.coverPage, b.view.reverse, b.navNonce]).toEqual([2, true, true, 2]);
  });
});

describe("loupe magnification", () => {
  it.each([
    ["3", 3],
    ["4", 4],
    ["2", 2],
    ["5", 2],
    ["2.5", 2],
    ["", 2],
    [null, 2],
    ["x", 2],
  ])("stored %j reads as %i", (text, value) => {
    expect(parseLoupeZoom(text)).toBe(value);
  });

  it("stores the choice and switches to the loupe", () => {
    chooseLoupeZoom(4);
    expect(stored.get("nivra-loupe-zoom")).toBe("4");
    expect(loupeZoomStore.get()).toBe(4);
    expect(documentStore.get().cursorMode).toBe("loupe");
  });
});

describe("auto-scroll keys", () => {
  it.each([
    [true, 3, "ArrowUp", true, 4],
    [true, 1, "ArrowDown", true, 1],
    [true, 10, "ArrowUp", true, 10],
    [true, 3, "PageDown", false, 3],
    [false, 3, "ArrowUp", false, 3],
  ])("running %s at %i, %s: used %s, speed %i", (running, speed, key, used, after) => {
    appState.set((s) => ({ ...s, autoScroll: running, autoScrollSpeed: speed }));
    expect(autoScrollKey(key)).toBe(used);
    expect(appState.get().autoScrollSpeed).toBe(after);
  });
});
