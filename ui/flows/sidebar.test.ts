import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument } from "@cantoo/pdf-lib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { activeRecord, corpusFile, documentTab, emitOpenedFile, openAndPaint, pdfinfoPages, startReader, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const thumbnail = (page: Page, n: number) => page.locator(`[data-sidebar] .nv-thumb[data-page="${n}"]`);

const thumbnailDrawn = (page: Page, n: number) =>
  page.evaluate((p) => {
    const canvas = document.querySelector<HTMLCanvasElement>(`[data-sidebar] .nv-thumb[data-page="${p}"] canvas`);
    return !!canvas && canvas.width > 0;
  }, n);

interface OutlineItem {
  title: string;
  page: number | null;
  children: OutlineItem[];
}

/**
 * The outline as the engine reads it from the document's current bytes; null when the document
 * was replaced while reading (a replaced engine document may never answer).
 */
const fileOutline = (page: Page): Promise<OutlineItem[] | null> =>
  page.evaluate(async () => {
    const state = window.__nivra!.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId)!.pdfDoc;
    type Raw = { title: string; dest: unknown; items: Raw[] };
    const convert = async (items: Raw[] | null): Promise<OutlineItem[]> => {
      const out: OutlineItem[] = [];
      for (const item of items ?? []) {
        const dest = Array.isArray(item.dest) ? item.dest : null;
        const page = dest ? (await doc.getPageIndex(dest[0])) + 1 : null;
        out.push({ title: item.title, page, children: await convert(item.items) });
      }
      return out;
    };
    const read = doc.getOutline().then((items) => convert(items as Raw[] | null));
    const late = new Promise<null>((resolve) => setTimeout(() => resolve(null), 2000));
    return Promise.race([read, late]).catch(() => null);
  });

const shownTitles = (page: Page) => page.locator('[data-sidebar] [role="treeitem"] .nv-bm-title').allInnerTexts();

describe("sidebar", () => {
  it("draws thumbnails only near the visible part of the list; a click goes to the page", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, corpusFile("pdfjs-tracemonkey.pdf"));
    await expect.poll(() => thumbnailDrawn(page, 1), { timeout: 20_000 }).toBe(true);
    expect(await thumbnail(page, 1).getAttribute("aria-current")).toBe("page");
    expect(await thumbnailDrawn(page, 14)).toBe(false);

    // Rows far down the list exist once the list is scrolled to them.
    await page.locator("[data-sidebar] .nv-thumbs").evaluate((list) => (list.scrollTop = list.scrollHeight));
    await thumbnail(page, 9).click();
    await expect.poll(async () => (await activeRecord(page))!.currentPage).toBe(9);
    await expect.poll(() => thumbnail(page, 9).getAttribute("aria-current")).toBe("page");
    await expect.poll(() => thumbnailDrawn(page, 9), { timeout: 20_000 }).toBe(true);

    // The arrow keys walk the focus to rows the list has to bring in first, and back.
    await page.locator("[data-sidebar] .nv-thumbs").evaluate((list) => (list.scrollTop = 0));
    await thumbnail(page, 1).focus();
    for (let i = 0; i < 13; i++) await page.keyboard.press("ArrowDown");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.page)).toBe("14");
    await page.keyboard.press("ArrowUp");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.page)).toBe("13");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await activeRecord(page))!.currentPage).toBe(13);

    // F4 hides the panel and shows it again.
    await page.keyboard.press("F4");
    await expect.poll(() => page.locator("[data-sidebar]").count()).toBe(0);
    await page.keyboard.press("F4");
    await page.locator("[data-sidebar]").waitFor();
    await closeClean();
  });

  it("adds, renames and deletes bookmarks in the file; Ctrl+Z brings back each earlier outline", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, corpusFile("pdfjs-nested_outline.pdf"));
    await page.locator('[data-sidebar-tab="bookmarks"]').click();
    const original = (await fileOutline(page))!;
    const flat = (items: OutlineItem[]): string[] => items.flatMap((i) => [i.title, ...flat(i.children)]);
    await expect.poll(() => shownTitles(page)).toEqual(flat(original));

    // Ctrl+B adds an untitled bookmark for the current page and opens its name for editing.
    await page.evaluate(() => window.__nivra!.viewActions.goToPage(5, "jump"));
    await expect.poll(async () => (await activeRecord(page))!.currentPage).toBe(5);
    await page.keyboard.press("Control+b");
    const field = page.locator("[data-sidebar] input.nv-bm-rename");
    await field.waitFor();
    expect(await field.inputValue()).toBe("Untitled");
    const untitled = [...original, { title: "Untitled", page: 5, children: [] }];
    await expect.poll(() => fileOutline(page)).toEqual(untitled);

    await field.fill("Kết luận & thêm");
    await field.press("Enter");
    const renamed = [...original, { title: "Kết luận & thêm", page: 5, children: [] }];
    await expect.poll(() => fileOutline(page)).toEqual(renamed);

    // Delete removes the selected bookmark with its place in the tree.
    await page.locator('[data-sidebar] [role="treeitem"]', { hasText: "2.1 First Topic" }).click();
    await page.keyboard.press("Delete");
    const [intro, main, end, added] = renamed;
    const deleted = [intro, { ...main, children: main.children.slice(1) }, end, added];
    await expect.poll(() => fileOutline(page)).toEqual(deleted);
    await expect.poll(() => shownTitles(page)).toEqual(flat(deleted));

    for (const previous of [renamed, untitled, original]) {
      await page.keyboard.press("Control+z");
      await expect.poll(() => fileOutline(page)).toEqual(previous);
    }
    await expect.poll(() => shownTitles(page)).toEqual(flat(original));
    await closeClean();
  });

  it("moves a bookmark by dragging and names a new one after the selected page text", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, corpusFile("pdfjs-nested_outline.pdf"));
    await page.locator('[data-sidebar-tab="bookmarks"]').click();
    const row = (text: string) => page.locator('[data-sidebar] [role="treeitem"]', { hasText: text });
    const titlesOf = (items: OutlineItem[]): unknown[] => items.map((i) => (i.children.length ? [i.title, titlesOf(i.children)] : i.title));

    // The lower part of the next sibling: after it.
    const target = (await row("1.2 Motivation").boundingBox())!;
    await row("1.1 Background").dragTo(row("1.2 Motivation"), { targetPosition: { x: 30, y: target.height * 0.9 } });
    await expect
      .poll(async () => titlesOf((await fileOutline(page)) ?? [])[0])
      .toEqual(["1. Introduction", ["1.2 Motivation", "1.1 Background"]]);

    // Text selected on the page names the bookmark the add button makes after the selected item.
    await row("3.1 Summary").click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".nv-text-layer span")].some((s) => s.textContent === "Summary"),
    );
    await page.evaluate(() => {
      const span = [...document.querySelectorAll(".nv-text-layer span")].find((s) => s.textContent === "Summary")!;
      const range = document.createRange();
      range.selectNodeContents(span);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
    });
    await page.getByRole("button", { name: "Add bookmark (Ctrl+B)" }).click();
    await page.locator("[data-sidebar] input.nv-bm-rename").press("Escape");
    await expect
      .poll(async () => titlesOf((await fileOutline(page)) ?? [])[2])
      .toEqual(["3. Conclusion", ["3.1 Summary", "Summary", "3.2 Future Work"]]);
    await closeClean();
  });

  it("lists attachments under safe names and opens only an attached PDF, in a new tab", async () => {
    const inner = await PDFDocument.create();
    inner.addPage([200, 300]);
    const innerBytes = await inner.save();
    const outer = await PDFDocument.create();
    outer.addPage();
    await outer.attach(innerBytes, "..\\..\\evil<1>.pdf", { mimeType: "application/pdf", description: "Inner" });
    await outer.attach(new TextEncoder().encode("MZ not really"), "run.exe", { mimeType: "application/octet-stream" });
    const folder = mkdtempSync(join(tmpdir(), "nivra-flow-att-"));
    const path = join(folder, "with-files.pdf");
    writeFileSync(path, await outer.save());
    const innerPath = join(folder, "inner.pdf");
    writeFileSync(innerPath, innerBytes);

    const { page, closeClean } = await reader.open();
    await emitOpenedFile(page, path);
    await documentTab(page, path).waitFor();
    await page.locator('[data-sidebar-tab="attachments"]').click();
    const rows = page.locator("[data-sidebar] .nv-att-row");
    await expect.poll(() => rows.locator(".nv-att-name").allInnerTexts()).toEqual(["evil_1_.pdf", "run.exe"]);
    expect(await rows.nth(1).getByRole("button", { name: "Open in Nivra" }).count()).toBe(0);

    await rows.nth(0).getByRole("button", { name: "Open in Nivra" }).click();
    await expect.poll(async () => (await activeRecord(page))?.name).toBe("evil_1_.pdf");
    expect((await activeRecord(page))!.pageCount).toBe(pdfinfoPages(innerPath));
    await closeClean();
  });
});
