import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, rgb } from "@cantoo/pdf-lib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  activeRecord,
  corpusFile,
  documentTab,
  emitOpenedFile,
  openAndPaint,
  pageBox,
  pdfinfoPages,
  startReader,
  tabState,
  waitForInk,
  type Reader,
} from "./reader";

let reader: Reader;
let folder: string;
let big: string;
beforeAll(async () => {
  // Over a thousand pages: the large corpus book three times over.
  folder = mkdtempSync(join(tmpdir(), "nivra-flow-big-"));
  big = join(folder, "freeculture-x3.pdf");
  const book = corpusFile("pdfjs-freeculture.pdf");
  execFileSync("qpdf", ["--empty", "--pages", book, book, book, "--", big]);
  reader = await startReader();
});
afterAll(async () => {
  await reader?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const drawnPages = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLCanvasElement>(".nv-page canvas")]
      .filter((c) => c.width > 0)
      .map((c) => Number(c.closest<HTMLElement>(".nv-page")!.dataset.page)),
  );

/** Pages with a dark band near the top: the first of `first` points, the others of `rest`. */
async function writeBook(path: string, count: number, first: [number, number], rest: [number, number]) {
  const pdf = await PDFDocument.create();
  for (let i = 0; i < count; i++) {
    const [width, height] = i === 0 ? first : rest;
    pdf.addPage([width, height]).drawRectangle({ x: 36, y: height - 100, width: width - 72, height: 60, color: rgb(0.1, 0.1, 0.4) });
  }
  writeFileSync(path, await pdf.save());
}

describe("a document of over a thousand pages", () => {
  it("jumps to page 700 and keeps only a handful of pages drawn", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, big);
    expect((await activeRecord(page))!.pageCount).toBe(pdfinfoPages(big));

    await page.evaluate(() => window.__nivra!.viewActions.goToPage(700));
    await waitForInk(page, 700, 30_000);
    // Page 1, painted at opening, gives its bitmap back once it left the render zone; the pages
    // drawn never outnumber that zone, whenever they are counted.
    await expect.poll(() => drawnPages(page)).not.toContain(1);
    const pages = await drawnPages(page);
    expect(pages).toContain(700);
    expect(pages.length).toBeLessThanOrEqual(12);
    expect((await activeRecord(page))!.currentPage).toBe(700);

    // A short document opened later must not cut the long one's pages short.
    await openAndPaint(page, corpusFile("pdfjs-tracemonkey.pdf"));
    await page.keyboard.press("Control+Tab");
    await expect.poll(async () => (await activeRecord(page))!.pageCount).toBe(pdfinfoPages(big));
    await page.evaluate(() => window.__nivra!.viewActions.goToPage(900));
    await waitForInk(page, 900, 30_000);
    await closeClean();
  });
});

describe("a long book whose first page is not the size of the others", () => {
  it("reopened at a later page, fits that page's width once the real sizes arrive, and stays there", async () => {
    const portrait: [number, number] = [612, 792];
    const landscape: [number, number] = [1008, 612];
    const mixed = join(folder, "mixed.pdf");
    const wide = join(folder, "wide.pdf");
    await writeBook(mixed, 250, portrait, landscape);
    await writeBook(wide, 3, landscape, landscape);
    const count = pdfinfoPages(mixed);
    expect(count).toBeGreaterThan(200); // long enough that sizes come after the first paint

    const { page, closeClean } = await reader.open();
    // The file was last read at page 240.
    await page.addInitScript(
      ([path, pageCount]) =>
        localStorage.setItem(
          "nivra-recent-files",
          JSON.stringify([{ path, name: "mixed.pdf", pageCount, lastPage: 240, openedAt: Date.now() - 60_000 }]),
        ),
      [mixed, count] as const,
    );
    await page.reload();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();

    // The fit width of a page of the landscape size in this pane.
    await openAndPaint(page, wide);
    const wideScale = (await activeRecord(page))!.scale;

    await emitOpenedFile(page, mixed);
    await documentTab(page, mixed).waitFor();
    await expect.poll(() => tabState(page).then((s) => s.active)).toBe(mixed);
    expect((await activeRecord(page))!.currentPage).toBe(240);
    const sizeOf240 = () =>
      page.evaluate(() => {
        const state = window.__nivra!.documentStore.get();
        const size = state.documents.find((d) => d.id === state.activeDocId)!.pageSizes[239];
        return [size.width, size.height];
      });
    await expect.poll(sizeOf240, { timeout: 20_000 }).toEqual(landscape);
    await expect.poll(async () => Math.abs((await activeRecord(page))!.scale - wideScale)).toBeLessThan(0.002);

    // Still at page 240, its top where the jump put it.
    expect((await activeRecord(page))!.currentPage).toBe(240);
    const pane = (await page.locator('[data-pane="primary"]').boundingBox())!;
    await expect.poll(async () => Math.abs((await pageBox(page, 240))!.y - pane.y - 12)).toBeLessThan(2);
    await closeClean();
  });
});
