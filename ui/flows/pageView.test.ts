import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  activeRecord,
  corpusFile,
  laidOutPages,
  openAndPaint,
  pageBox,
  pdfinfoPages,
  startReader,
  waitForInk,
  type Box,
  type Reader,
} from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const tracemonkey = corpusFile("pdfjs-tracemonkey.pdf");

async function paneRect(page: Page): Promise<Box> {
  return (await page.locator('[data-pane="primary"]').boundingBox())!;
}

/** Whether the page box crosses the line the view reads the current page at. */
async function onReadingLine(page: Page, pageNumber: number): Promise<boolean> {
  const pane = await paneRect(page);
  const box = await pageBox(page, pageNumber);
  const line = pane.y + 0.3 * pane.height;
  return !!box && box.y <= line && box.y + box.height >= line;
}

const near = (actual: number, expected: number, tolerance = 1.5) => Math.abs(actual - expected) <= tolerance;

describe("page view", () => {
  it("lays out facing pages with a cover, zooms and rotates while the reading position stays", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, tracemonkey);
    const view = (script: string) => page.evaluate(`window.__nivra.viewActions.${script}`);

    // Facing with a cover page: page 1 alone and centred, then 2 and 3 side by side.
    await page.keyboard.press("Control+Shift+Digit3");
    await view(`updateView({ coverPage: true })`);
    await expect.poll(() => laidOutPages(page)).toEqual([1]);
    const pane = await paneRect(page);
    const cover = (await pageBox(page, 1))!;
    expect(near(cover.x + cover.width / 2, pane.x + pane.width / 2, 12)).toBe(true);
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => laidOutPages(page)).toEqual([2, 3]);
    const [left, right] = [(await pageBox(page, 2))!, (await pageBox(page, 3))!];
    expect(near(left.y, right.y)).toBe(true);
    expect(right.x).toBeGreaterThan(left.x + left.width);
    await waitForInk(page, 2);
    await waitForInk(page, 3);

    // Back to one continuous column, reading page 5.
    await page.keyboard.press("Control+Shift+Digit2");
    await expect.poll(() => laidOutPages(page).then((p) => p.length)).toBe(pdfinfoPages(tracemonkey));
    await view(`goToPage(5)`);
    await expect.poll(() => onReadingLine(page, 5)).toBe(true);
    expect((await activeRecord(page))!.currentPage).toBe(5);

    // Ctrl+wheel zooms by 1.1 per notch.
    const before = (await pageBox(page, 5))!;
    await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await expect.poll(async () => (await pageBox(page, 5))!.width / before.width).toBeCloseTo(1.1, 2);
    await expect.poll(() => onReadingLine(page, 5)).toBe(true);
    expect((await activeRecord(page))!.currentPage).toBe(5);
    await waitForInk(page, 5);

    // Zoom steps: 1.1 × the fitted scale lies between two steps; in goes to the next, out to the one below.
    const scaled = (await activeRecord(page))!.scale;
    const steps = [0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5, 6.4, 8];
    const next = steps.find((s) => s > scaled + 0.001)!;
    const widthAt = async (scale: number) => ((await pageBox(page, 5))!.width * scale) / scaled;
    const expectedIn = await widthAt(next);
    await page.keyboard.press("Control+Equal");
    await expect.poll(async () => (await pageBox(page, 5))!.width).toBeCloseTo(expectedIn, 0);
    await page.keyboard.press("Control+Minus");
    const below = steps.filter((s) => s < next - 0.001).pop()!;
    await expect.poll(() => activeRecord(page).then((r) => r!.scale)).toBe(below);
    expect((await activeRecord(page))!.currentPage).toBe(5);
    expect(await onReadingLine(page, 5)).toBe(true);

    // A quarter turn swaps the box's sides and keeps the page.
    const upright = (await pageBox(page, 5))!;
    await page.keyboard.press("Control+Shift+Equal");
    await expect.poll(async () => (await pageBox(page, 5))!.width).toBeCloseTo(upright.height, 0);
    expect((await pageBox(page, 5))!.height).toBeCloseTo(upright.width, 0);
    await expect.poll(() => onReadingLine(page, 5)).toBe(true);
    expect((await activeRecord(page))!.currentPage).toBe(5);
    await waitForInk(page, 5);
    await closeClean();
  });

  it("selects text by dragging across a line", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, tracemonkey);
    const text = page.locator('[data-pane="primary"] .nv-page[data-page="1"] .nv-text-layer');
    const first = text.locator("span", { hasText: "Trace-based" }).first();
    const last = text.locator("span", { hasText: "Dynamic" }).first();
    await first.waitFor();
    const [from, to] = [(await first.boundingBox())!, (await last.boundingBox())!];
    await page.mouse.move(from.x + 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, from.y + from.height / 2, { steps: 4 });
    await page.mouse.move(to.x + to.width - 2, to.y + to.height / 2, { steps: 4 });
    await page.mouse.up();
    const selected = await page.evaluate(() => window.getSelection()!.toString());
    expect(selected.replace(/\s+/g, " ")).toContain("Trace-based Just-in-Time Type Specialization for Dynamic");
    // Only that line: nothing from the authors below it.
    expect(selected).not.toContain("Andreas");
    await closeClean();
  });

  it("follows an internal link to its page and hands an external one to the host", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();

    // The contents on page 1 link "section.6" (annotation 45R), which starts on page 3.
    await openAndPaint(page, corpusFile("pysf-pdflatex-outline.pdf"));
    await page.locator('[data-pane="primary"] .nv-page[data-page="1"] [data-annotation-id="45R"] a').click();
    await expect.poll(() => activeRecord(page).then((r) => r!.currentPage)).toBe(3);
    await expect.poll(() => onReadingLine(page, 3)).toBe(true);
    await waitForInk(page, 3);

    const url = "http://www.mozilla.org/";
    await openAndPaint(page, corpusFile("pdfjs-annotation-link-text-popup.pdf"));
    const external = page.locator(`[data-pane="primary"] .linkAnnotation a[href="${url}"]`);
    const popups: string[] = [];
    page.on("popup", (p) => popups.push(p.url()));
    await external.click();
    await expect
      .poll(() => reader.calls.filter((c) => c.command === "open_external").map((c) => c.args))
      .toEqual([{ url }]);
    // The page itself went nowhere.
    expect(page.url()).not.toContain("mozilla");
    expect(popups).toEqual([]);
    await closeClean();
  });
});
