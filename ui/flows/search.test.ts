import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { visiblePageTexts } from "../testing/visibleText";
import { activeRecord, corpusFile, hitsPerPage, openAndPaint, startReader, tabState, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

// The expected hits of "content" are pdftotext's, page by page.
const nested = corpusFile("pdfjs-nested_outline.pdf");
const outline = corpusFile("pdfbox-with_outline.pdf");

/** A document's hits as poppler finds them: the total and the page of each hit in order. */
function expectedHits(path: string) {
  const pages = hitsPerPage(path, "content").flatMap((count, i) => Array<number>(count).fill(i + 1));
  return { total: pages.length, pages, on: (n: number) => pages.filter((p) => p === n).length };
}

/** The active search mark of the primary pane: its page and whether it lies inside the pane. */
const activeMark = (page: Page) =>
  page.evaluate(() => {
    const pane = document.querySelector('.nv-pane[data-pane="primary"]');
    const marks = pane?.querySelectorAll(".nv-text-layer mark.active") ?? [];
    if (!pane || marks.length === 0) return null;
    const mark = marks[0];
    const p = pane.getBoundingClientRect();
    const m = mark.getBoundingClientRect();
    return {
      page: Number(mark.closest<HTMLElement>(".nv-page")!.dataset.page),
      text: [...marks].map((el) => el.textContent).join(""),
      inView: m.top >= p.top && m.bottom <= p.bottom && m.left >= p.left && m.right <= p.right,
    };
  });

/** The texts of the current match's marks in the primary pane, one space between marks. */
const activeMarkWords = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.nv-pane[data-pane="primary"] .nv-text-layer mark.active')]
      .map((el) => el.textContent)
      .join(" ")
      .replace(/\s+/g, " "),
  );

const searchIndex = (page: Page) =>
  page.evaluate(() => {
    const { documentStore, searchStore } = window.__nivra!;
    return searchStore.get().results.get(documentStore.get().activeDocId!)?.current;
  });

describe("search", () => {
  it("searches all open documents, lists the hits, jumps to a clicked hit and wraps with F3", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, nested);
    await openAndPaint(page, outline);

    // The option is kept for the next run of the program.
    await page.getByRole("button", { name: "Search options" }).click();
    await page.getByRole("menuitemcheckbox", { name: "All open documents" }).click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("nivra-search-options"))).toBe(
      JSON.stringify({ matchCase: false, wholeWords: false, allDocs: true }),
    );
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("menu").count()).toBe(0);

    await page.keyboard.press("Control+f");
    const field = page.getByRole("searchbox", { name: "Find in document (Ctrl+F)" });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await field.fill("content");
    await field.press("Enter");

    const [inNested, inOutline] = [expectedHits(nested), expectedHits(outline)];
    expect(inNested.total).toBeGreaterThanOrEqual(5);
    const results = page.locator(".nv-search-results");
    await expect.poll(() => results.locator(".nv-search-heading").textContent()).toBe(`${inNested.total + inOutline.total} results in 2 documents`);
    const headers = await results.locator(".nv-search-doc").allTextContents();
    expect(headers).toEqual([`pdfjs-nested_outline.pdf · ${inNested.total}`, `pdfbox-with_outline.pdf · ${inOutline.total}`]);
    const hits = results.locator(".nv-search-hit");
    expect(await hits.count()).toBe(inNested.total + inOutline.total);
    // The active document's current hit: its first from the page shown, page 1.
    expect(await results.locator(".nv-search-hit.current .nv-search-hit-page").textContent()).toBe(`Page ${inOutline.pages[0]}`);
    expect(await page.locator(".nv-find-position").textContent()).toBe(`1/${inOutline.total}`);

    // A hit of the other document: its tab comes forward at that page, the hit marked and in sight.
    const fifth = hits.nth(4);
    const fifthPage = inNested.pages[4];
    expect(await fifth.locator(".nv-search-hit-page").textContent()).toBe(`Page ${fifthPage}`);
    expect((await fifth.locator(".nv-search-hit-snippet").textContent())!.toLowerCase()).toContain("content");
    await fifth.click();
    await expect.poll(() => tabState(page).then((s) => s.active)).toBe(nested);
    await expect.poll(() => activeRecord(page).then((r) => r?.currentPage)).toBe(fifthPage);
    await expect.poll(() => activeMark(page)).toMatchObject({ page: fifthPage, inView: true });
    expect((await activeMark(page))!.text.toLowerCase()).toBe("content");
    expect(await page.locator(`.nv-pane[data-pane="primary"] .nv-page[data-page="${fifthPage}"] .nv-text-layer mark`).count()).toBe(inNested.on(fifthPage));
    expect(await page.locator(".nv-find-position").textContent()).toBe(`5/${inNested.total}`);

    // The last hit, then F3 wraps to the first and Shift+F3 back.
    const [lastIndex, firstPage, lastPage] = [inNested.total - 1, inNested.pages[0], inNested.pages.at(-1)];
    await hits.nth(lastIndex).click();
    await expect.poll(() => searchIndex(page)).toBe(lastIndex);
    await expect.poll(() => activeMark(page)).toMatchObject({ page: lastPage, inView: true });
    await page.keyboard.press("F3");
    await expect.poll(() => searchIndex(page)).toBe(0);
    await expect.poll(() => activeMark(page)).toMatchObject({ page: firstPage, inView: true });
    await page.keyboard.press("Shift+F3");
    await expect.poll(() => searchIndex(page)).toBe(lastIndex);
    await expect.poll(() => activeMark(page)).toMatchObject({ page: lastPage, inView: true });

    // Clearing forgets the results everywhere and takes the marks away.
    await page.getByRole("button", { name: "Clear search" }).click();
    await expect.poll(() => page.locator(".nv-text-layer mark").count()).toBe(0);
    expect(await field.inputValue()).toBe("");
    expect(await results.locator(".nv-search-empty").textContent()).toBe("Type a word in the search box on the toolbar");
    await closeClean();
  });

  it("finds in a book what poppler finds, words broken at line ends included, and marks a broken match in both lines", async () => {
    const book = corpusFile("pdfjs-freeculture.pdf");
    const visible = visiblePageTexts(book).join("\f");
    const occurrences = (phrase: string) => visible.match(new RegExp(phrase.split(" ").join("\\s+"), "giu"))?.length ?? 0;
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, book);
    const field = page.getByRole("searchbox", { name: "Find in document (Ctrl+F)" });
    const heading = page.locator(".nv-search-results .nv-search-heading");

    await field.fill("culture");
    await field.press("Enter");
    await expect.poll(() => heading.textContent()).toBe(`Found ${occurrences("culture")} results for “culture”:`);

    // Each hit of the phrase marked as the current one; one of them runs over "Copy-" at a line end.
    const phrase = "Digital Millennium Copyright Act";
    const total = occurrences(phrase);
    expect(total).toBeGreaterThan(1);
    await field.fill(phrase);
    await field.press("Enter");
    await expect.poll(() => heading.textContent()).toBe(`Found ${total} results for “${phrase}”:`);
    const marked: string[] = [];
    for (let i = 0; i < total; i++) {
      await expect.poll(() => searchIndex(page)).toBe(i);
      await expect.poll(() => activeMark(page).then((m) => m?.inView)).toBe(true);
      marked.push(await activeMarkWords(page));
      await page.keyboard.press("F3");
    }
    // A word broken at a line end reads whole once its hyphen and the break between its marks go.
    expect(marked.map((m) => m.replace(/-\s+(?=\p{Ll})/gu, "").toLowerCase())).toEqual(Array(total).fill(phrase.toLowerCase()));
    expect(marked.some((m) => m.includes("Copy- right"))).toBe(true);
    await closeClean();
  });
});
