import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { activeRecord, corpusFile, openAndPaint, startReader, waitForInk, type Reader } from "./reader";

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

describe("a document of over a thousand pages", () => {
  it("jumps to page 700 and keeps only a handful of pages drawn", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, big);
    expect((await activeRecord(page))!.pageCount).toBeGreaterThan(1000);

    await page.evaluate(() => window.__nivra!.viewActions.goToPage(700));
    await waitForInk(page, 700, 30_000);
    const drawn = () =>
      page.evaluate(() =>
        [...document.querySelectorAll<HTMLCanvasElement>(".nv-page canvas")]
          .filter((c) => c.width > 0)
          .map((c) => Number(c.closest<HTMLElement>(".nv-page")!.dataset.page)),
      );
    // Let renders started on the way settle before counting.
    await page.waitForTimeout(500);
    const pages = await drawn();
    expect(pages).toContain(700);
    expect(pages.length).toBeLessThanOrEqual(12);
    // Page 1, painted at opening, gave its bitmap back.
    expect(pages).not.toContain(1);
    expect((await activeRecord(page))!.currentPage).toBe(700);

    // A short document opened later must not cut the long one's pages short.
    await openAndPaint(page, corpusFile("pdfjs-tracemonkey.pdf"));
    await page.keyboard.press("Control+Tab");
    await expect.poll(async () => (await activeRecord(page))!.pageCount).toBeGreaterThan(1000);
    await page.evaluate(() => window.__nivra!.viewActions.goToPage(900));
    await waitForInk(page, 900, 30_000);
    await closeClean();
  });
});
