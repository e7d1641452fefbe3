import { afterEach, describe, expect, it } from "vitest";
import type { EngineDocument } from "../../document/pdfEngine";
import {
  cachedPageText,
  expandPage,
  forgetPageTexts,
  pageTextBytes,
  pageTextKnown,
  pageTextsFull,
  readPageText,
  searchablePage,
  setTextBudget,
  storePage,
  TEXT_BUDGET_BYTES,
} from "./pageTextCache";

const line = (str: string, i: number, hasEOL = true) => ({ str, hasEOL, width: str.length * 5, transform: [10, 0, 0, 10, 0, 700 - 12 * i] });

describe("a page as kept", () => {
  it.each([
    ["plain items", [line("Free", 0, false), line("Culture", 0)]],
    ["a word broken at a line end, a ligature, a decomposed letter", [line("the Copy-", 0), line("right o\ufb03ce", 1), line("Vie\u0302\u0323t", 2)]],
    ["a text too long for 16-bit offsets", [line("x".repeat(70_000) + " \ufb01n-", 0), line("ished", 1)]],
    ["typographic quotes and dashes", [line("\u201cIt\u2019s\u2014ok\u201d", 0), line("done\u2019", 1)]],
    ["no text at all", []],
  ])("gives back the same page: %s", (_name, items) => {
    const page = searchablePage(items);
    const stored = storePage(page);
    expect(expandPage(stored)).toEqual(page);
    expect(stored.text).toBe(page.composed.text);
  });
});

/** A stand-in engine document whose page n reads "page n " followed by `size` letters. */
function fakeDoc(numPages: number, size = 1000): EngineDocument & { asked: number[] } {
  const asked: number[] = [];
  return {
    numPages,
    asked,
    loadingTask: { destroyed: false },
    getPage: async (n: number) => {
      asked.push(n);
      return { getTextContent: async () => ({ items: [{ str: `page ${n} ${"w".repeat(size)}` }] }) };
    },
  } as unknown as EngineDocument & { asked: number[] };
}

describe("the page text cache", () => {
  const docs: EngineDocument[] = [];
  const track = <D extends EngineDocument>(doc: D) => (docs.push(doc), doc);
  afterEach(() => {
    setTextBudget(TEXT_BUDGET_BYTES);
    for (const doc of docs.splice(0)) forgetPageTexts(doc);
  });

  it("reads each page once, shares a read in flight, and forgets a closed document's texts", async () => {
    const doc = track(fakeDoc(3));
    const [a, b] = [readPageText(doc, 2), readPageText(doc, 2)];
    expect(pageTextKnown(doc, 2)).toBe(true);
    expect(await a).toBe(await b);
    expect(readPageText(doc, 2)).toMatch(/^page 2 w+$/);
    expect(cachedPageText(doc, 2)?.text).toMatch(/^page 2 /);
    expect(doc.asked).toEqual([2]);
    expect(pageTextBytes(doc)).toBeGreaterThan(1000);
    forgetPageTexts(doc);
    expect(pageTextBytes(doc)).toBe(0);
    expect(cachedPageText(doc, 2)).toBeUndefined();
  });

  it("keeps to its budget: other documents' texts go first, then the document's oldest", async () => {
    const [a, b] = [track(fakeDoc(10)), track(fakeDoc(10))];
    for (let n = 1; n <= 3; n++) await readPageText(a, n);
    const perPage = pageTextBytes(a) / 3;
    const budget = pageTextBytes() + 4.5 * perPage;
    setTextBudget(budget);
    for (let n = 1; n <= 4; n++) await readPageText(b, n);
    expect(pageTextsFull(b)).toBe(false);
    // The fifth page of b needs room: a's pages go, oldest first.
    await readPageText(b, 5);
    expect([1, 2, 3].map((n) => cachedPageText(a, n) !== undefined)).toEqual([false, true, true]);
    for (let n = 6; n <= 8; n++) await readPageText(b, n);
    expect(pageTextBytes(a)).toBe(0);
    // Then b's own oldest.
    expect([...Array(8)].map((_, i) => cachedPageText(b, i + 1) !== undefined)).toEqual([false, true, true, true, true, true, true, true]);
    expect(pageTextBytes()).toBeLessThanOrEqual(budget);
    expect(pageTextsFull(b)).toBe(true);
    // A dropped page is read again when asked for.
    expect(await readPageText(b, 1)).toMatch(/^page 1 /);
    expect(b.asked.filter((n) => n === 1)).toHaveLength(2);
  });
});
