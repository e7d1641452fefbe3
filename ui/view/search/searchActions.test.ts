import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DocumentRecord } from "../../document/documentRecord";
import { documentStore, updateRecord } from "../../document/documentStore";
import type { EngineDocument } from "../../document/pdfEngine";
import { goToPage } from "../viewActions";
import { listMatches } from "./listMatches";
import { activeIndexOnPage } from "./searchOps";
import {
  clearSearch,
  performSearch,
  searchOptions,
  searchStore,
  selectSearchHitIn,
  setSearchOptions,
  stepSearch,
} from "./searchActions";

/** An engine document whose pages hold the given item texts; counts the text reads. */
function fakeDoc(pages: (readonly string[] | "unreadable")[]) {
  const reads: number[] = [];
  let gate: Promise<void> = Promise.resolve();
  const doc = {
    numPages: pages.length,
    async getPage(n: number) {
      return {
        async getTextContent() {
          reads.push(n);
          await gate;
          const page = pages[n - 1];
          if (page === "unreadable") throw new Error("broken page");
          return { items: page.map((str) => ({ str })) };
        },
      };
    },
  };
  return {
    doc: doc as unknown as EngineDocument,
    reads,
    hold() {
      let release!: () => void;
      gate = new Promise((r) => (release = r));
      return release;
    },
  };
}

function record(id: string, doc: EngineDocument, pageCount: number, patch: Partial<DocumentRecord> = {}): DocumentRecord {
  return {
    id, name: id, pdfDoc: doc, pageCount, currentPage: 1, navNonce: 1, scale: 1, zoomMode: "custom", rotation: 0,
    view: { layout: "continuous", coverPage: false, reverse: false, split: false, contentMode: "page" },
    pageSizes: [], bookmarks: [], history: { back: [], forward: [] },
    ...patch,
  };
}

const find = (id: string) => documentStore.get().documents.find((d) => d.id === id)!;
const result = (id: string) => searchStore.get().results.get(id);
const pagesOf = (id: string) => result(id)?.hits.map((h) => h.pageNumber) ?? [];
const current = (id: string) => result(id)?.current;
const never = { cancelled: false };

/** Sixty pages; "cat" on pages 3 and 57, or as given. */
function book(catPages = [3, 57], count = 60) {
  return fakeDoc(Array.from({ length: count }, (_, i) => (catPages.includes(i + 1) ? ["a cat", "sat"] : ["nothing here"])));
}

const stored = new Map<string, string>();
(globalThis as { localStorage?: unknown }).localStorage = {
  getItem: (k: string) => stored.get(k) ?? null,
  setItem: (k: string, v: string) => void stored.set(k, v),
};

beforeEach(() => {
  clearSearch();
  setSearchOptions({ matchCase: false, wholeWords: false, allDocs: false });
  documentStore.set((s) => ({ ...s, documents: [], activeDocId: null, isSidebarOpen: false, sidebarTab: "thumbnails", busy: [] }));
});

describe("list matches", () => {
  it("numbers the hits in page order, skips unreadable pages and reads each page once per document", async () => {
    const f = fakeDoc([["The cat"], "unreadable", ["cat and", "cat"]]);
    const hits = await listMatches(f.doc, "cat", { matchCase: false, wholeWords: false }, never);
    expect(hits).toEqual([
      { pageNumber: 1, matchIndex: 0, snippet: "The cat" },
      { pageNumber: 3, matchIndex: 1, snippet: "cat and cat" },
      { pageNumber: 3, matchIndex: 2, snippet: "cat and cat" },
    ]);
    const again = await listMatches(f.doc, "and", { matchCase: false, wholeWords: false }, never);
    expect(again.map((h) => h.pageNumber)).toEqual([3]);
    expect(f.reads.sort()).toEqual([1, 2, 3]);
  });

  it("gives the event loop back whenever a slice of work is used up, even when every page is read already", async () => {
    const f = book([1], 40);
    await listMatches(f.doc, "cat", { matchCase: false, wholeWords: false }, never);
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 3));
    let yields = 0;
    const yieldNow = async () => void yields++;
    const hits = await listMatches(f.doc, "sat", { matchCase: false, wholeWords: false }, never, { yieldNow });
    now.mockRestore();
    expect(hits).toHaveLength(1);
    expect(yields).toBeGreaterThanOrEqual(10);
  });

  it("stops at the next page once cancelled", async () => {
    const f = book([1, 2, 3], 3);
    const token = { cancelled: false };
    const release = f.hold();
    const running = listMatches(f.doc, "cat", { matchCase: false, wholeWords: false }, token);
    token.cancelled = true;
    release();
    expect(await running).toEqual([]);
  });
});

describe("perform search", () => {
  it.each([
    ["hits on 3 and 57 from page 40: the one on 57", [3, 57], 57],
    ["hits on 3 and 12 from page 40: the one on 3", [3, 12], 3],
  ])("makes the first hit on or after the current page current: %s", async (_name, catPages, expected) => {
    const f = book(catPages);
    documentStore.set((s) => ({ ...s, documents: [record("a", f.doc, 60, { currentPage: 40 })], activeDocId: "a" }));
    await performSearch("cat");
    const a = find("a");
    expect(pagesOf("a")[current("a")!]).toBe(expected);
    expect(a.currentPage).toBe(expected);
    expect(a.history.back).toEqual([40]);
    expect(result("a")?.query).toBe("cat");
    const state = documentStore.get();
    expect([state.isSidebarOpen, state.sidebarTab, state.busy]).toEqual([true, "search", []]);
  });

  it("steps forward from the last hit to the first, and back again", async () => {
    const f = book([3, 57]);
    documentStore.set((s) => ({ ...s, documents: [record("a", f.doc, 60, { currentPage: 40 })], activeDocId: "a" }));
    await performSearch("cat");
    expect(current("a")).toBe(1);
    stepSearch(1);
    expect([current("a"), find("a").currentPage]).toEqual([0, 3]);
    stepSearch(-1);
    expect([current("a"), find("a").currentPage, find("a").history.back]).toEqual([1, 57, [40, 57, 3]]);
    expect(activeIndexOnPage(result("a"), 57)).toBe(0);
    expect(activeIndexOnPage(result("a"), 3)).toBe(-1);
  });

  it("in one document clears another's results; across all documents keeps them apart", async () => {
    const a = book([2]);
    const b = book([5, 6]);
    documentStore.set((s) => ({ ...s, documents: [record("a", a.doc, 60), record("b", b.doc, 60)], activeDocId: "a" }));
    await performSearch("cat");
    expect(pagesOf("a")).toEqual([2]);
    documentStore.set((s) => ({ ...s, activeDocId: "b" }));
    await performSearch("sat");
    expect(result("a")).toBeUndefined();
    expect(pagesOf("b")).toEqual([5, 6]);

    await performSearch("cat", { allDocs: true });
    expect(pagesOf("a")).toEqual([2]);
    expect(pagesOf("b")).toEqual([5, 6]);
    // The patch ran this search only; the stored options did not change.
    expect(searchOptions().allDocs).toBe(false);
    selectSearchHitIn("a", 0);
    expect(documentStore.get().activeDocId).toBe("a");
    expect(find("a").currentPage).toBe(2);
  });

  it("writes nothing for a search that a newer one or clearing replaced", async () => {
    const f = book([3]);
    documentStore.set((s) => ({ ...s, documents: [record("a", f.doc, 60)], activeDocId: "a" }));
    const release = f.hold();
    const first = performSearch("cat");
    expect(searchStore.get().progress).toMatchObject({ query: "cat", pageCount: 60 });
    const before = find("a");
    clearSearch();
    release();
    await first;
    expect(find("a")).toBe(before);
    expect(searchStore.get().results.size).toBe(0);
    expect(documentStore.get().busy).toEqual([]);
    expect(searchStore.get().progress).toBeNull();

    const replaced = performSearch("cat");
    const newer = performSearch("sat");
    await Promise.all([replaced, newer]);
    expect(result("a")?.query).toBe("sat");
  });

  it("forgets a closed document's results and a replaced document's hits, and keeps a search's hits out of newer bytes", async () => {
    const a = book([2]);
    const b = book([5, 6]);
    const c = book([7]);
    documentStore.set((s) => ({ ...s, documents: [record("a", a.doc, 60), record("b", b.doc, 60), record("c", c.doc, 60)], activeDocId: "a" }));
    await performSearch("cat", { allDocs: true });
    const kept = searchStore.get().results;
    goToPage(30, "jump", "b");
    expect(searchStore.get().results).toBe(kept);

    updateRecord("a", (r) => ({ ...r, pdfDoc: book([9]).doc }));
    expect(result("a")).toMatchObject({ query: "cat", hits: [], current: 0 });
    expect(result("b")).toBe(kept.get("b"));
    documentStore.set((s) => ({ ...s, documents: s.documents.filter((d) => d.id !== "b") }));
    expect([...searchStore.get().results.keys()]).toEqual(["a", "c"]);

    // The active document's bytes change while the search runs: its results stay as they were.
    const release = c.hold();
    documentStore.set((s) => ({ ...s, activeDocId: "c" }));
    const running = performSearch("sat");
    const before = result("c");
    updateRecord("c", (r) => ({ ...r, pdfDoc: book([]).doc }));
    release();
    await running;
    expect(result("c")).toMatchObject({ ...before, hits: [] });
    expect(find("c").history.back).toEqual([]);
  });

  it("keeps its options under nivra-search-options, merged over the defaults", async () => {
    setSearchOptions({ wholeWords: true });
    expect(JSON.parse(stored.get("nivra-search-options")!)).toEqual({ matchCase: false, wholeWords: true, allDocs: false });
    stored.set("nivra-search-options", '{"matchCase":true,"allDocs":"yes"}');
    const { readSearchOptions } = await import("./searchOps");
    expect(readSearchOptions()).toEqual({ matchCase: true, wholeWords: false, allDocs: false });
    stored.set("nivra-search-options", "{broken");
    expect(readSearchOptions()).toEqual({ matchCase: false, wholeWords: false, allDocs: false });
  });
});
