import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument } from "@cantoo/pdf-lib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusFile, openAndPaint, pageBox, startReader, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const tracemonkey = corpusFile("pdfjs-tracemonkey.pdf");

const primary = '[data-pane="primary"]';
const onPage = (n: number, selector: string) => `${primary} .nv-page[data-page="${n}"] ${selector}`;

async function boxOf(page: Page, selector: string) {
  return (await page.locator(selector).first().boundingBox())!;
}

async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

describe("annotation tools", () => {
  it("draws, moves as one undo step, edits notes and text boxes, marks text and deletes", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, tracemonkey);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    const p1 = (await pageBox(page, 1))!;

    // A rectangle needs 4 pixels each way.
    await page.getByRole("button", { name: "Rectangle" }).click();
    await drag(page, { x: p1.x + 100, y: p1.y + 100 }, { x: p1.x + 103, y: p1.y + 200 });
    await expect.poll(() => page.locator(onPage(1, ".nv-annot-shape")).count()).toBe(0);
    await drag(page, { x: p1.x + 100, y: p1.y + 100 }, { x: p1.x + 200, y: p1.y + 160 });
    await expect.poll(() => page.locator(onPage(1, "path.nv-annot-shape")).count()).toBe(1);
    const placed = await boxOf(page, onPage(1, ".nv-annot-frame"));

    // Two moves, then one undo: back to after the first move only.
    await page.getByRole("button", { name: "Rectangle" }).click(); // back to Select
    const edge = { x: placed.x + 3, y: placed.y + 30 };
    await drag(page, edge, { x: edge.x + 40, y: edge.y });
    const afterFirst = await boxOf(page, onPage(1, ".nv-annot-frame"));
    expect(afterFirst.x).toBeCloseTo(placed.x + 40, 0);
    await drag(page, { x: edge.x + 40, y: edge.y }, { x: edge.x + 40, y: edge.y + 50 });
    await expect.poll(async () => (await boxOf(page, onPage(1, ".nv-annot-frame"))).y).toBeCloseTo(placed.y + 50, 0);
    await page.keyboard.press("Control+z");
    await expect.poll(() => page.locator(onPage(1, "path.nv-annot-shape")).count()).toBe(1);
    // Undo clears the selection; the drawn outline shows where the shape is.
    const outline = await boxOf(page, onPage(1, "svg.nv-annot-svg path"));
    expect(outline.y).toBeCloseTo(afterFirst.y + 3, -1);
    expect(outline.x).toBeCloseTo(afterFirst.x + 3, -1);

    // A press on the bare page lets go of the selection.
    await page.mouse.click(outline.x + outline.width / 2, outline.y + outline.height - 2);
    await expect.poll(() => page.locator(onPage(1, ".nv-annot-frame")).count()).toBe(1);
    await page.mouse.click(p1.x + 40, p1.y + 20);
    expect(await page.locator(onPage(1, ".nv-annot-frame")).count()).toBe(0);

    // A note: click, type, Done; its icon carries the text.
    await page.keyboard.press("Alt+n");
    await page.mouse.click(p1.x + 300, p1.y + 300);
    await page.getByPlaceholder("Write a note…").fill("Xin chào Việt Nam");
    await page.getByRole("button", { name: "Done" }).click();
    await expect.poll(() => page.locator(onPage(1, "button.nv-annot-note")).getAttribute("title")).toBe("Xin chào Việt Nam");

    // A typewriter box grows as it is typed into; an empty one is dropped when left.
    await page.keyboard.press("Alt+t");
    await page.mouse.click(p1.x + 80, p1.y + 400);
    await page.keyboard.type("First line");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Second line");
    const editor = page.locator(onPage(1, ".nv-annot-textbox-editor"));
    expect((await editor.boundingBox())!.height).toBeGreaterThan(30);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(onPage(1, "div.nv-annot-textbox")).textContent()).toBe("First line\nSecond line");
    await page.mouse.click(p1.x + 80, p1.y + 500);
    await page.keyboard.press("Escape"); // leaves the empty box
    await expect.poll(() => page.locator(onPage(1, "div.nv-annot-textbox")).count()).toBe(1);

    // Highlight tool: selecting text marks it.
    await page.keyboard.press("Escape"); // leaves the typewriter tool
    await page.keyboard.press("Alt+h");
    const words = page.locator(`${primary} .nv-page[data-page="1"] .nv-text-layer > span`).nth(0);
    const w = (await words.boundingBox())!;
    await drag(page, { x: w.x + 1, y: w.y + w.height / 2 }, { x: w.x + w.width - 1, y: w.y + w.height / 2 });
    await expect.poll(() => page.locator(onPage(1, "div.nv-annot-highlight")).count()).toBeGreaterThan(0);

    // A note's editor deletes it; a selected shape goes with the Delete key.
    await page.keyboard.press("Alt+h");
    await page.locator(onPage(1, "button.nv-annot-note")).click();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await expect.poll(() => page.locator(onPage(1, "button.nv-annot-note")).count()).toBe(0);
    const shape = await boxOf(page, onPage(1, "svg.nv-annot-svg path"));
    await page.mouse.click(shape.x + shape.width / 2, shape.y + shape.height - 2); // below the highlighted title
    await page.keyboard.press("Delete");
    await expect.poll(() => page.locator(onPage(1, "path.nv-annot-shape")).count()).toBe(0);

    await closeClean();
  });

  it("a saved shape becomes the file's own annotation: commented on, deleted and brought back by undo", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, tracemonkey);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    const p1 = (await pageBox(page, 1))!;
    await page.getByRole("button", { name: "Ellipse" }).click();
    await drag(page, { x: p1.x + 200, y: p1.y + 300 }, { x: p1.x + 320, y: p1.y + 380 });
    await page.keyboard.press("Escape"); // deselect
    await page.keyboard.press("Escape"); // leave the tool
    await page.keyboard.press("Control+s");
    await page.getByText("Saved pdfjs-tracemonkey.pdf").waitFor();
    expect(reader.calls.some((c) => c.command === "write_opened_file")).toBe(true);

    // Now it is read from the file like any other annotation.
    const mark = page.locator(onPage(1, ".nv-file-annot"));
    await expect.poll(() => mark.count(), { timeout: 15_000 }).toBe(1);
    expect(await page.locator(onPage(1, "path.nv-annot-shape")).count()).toBe(0);
    await mark.click();
    const popup = page.locator(".nv-file-popup");
    await expect.poll(() => popup.locator(".nv-file-popup-title").textContent()).toMatch(/^Ellipse/);
    const apply = popup.getByRole("button", { name: "Apply" });
    expect(await apply.isDisabled()).toBe(true);
    await popup.getByPlaceholder("Add a comment…").fill("Checked by Lan");
    await apply.click();
    await expect.poll(() => mark.getAttribute("title"), { timeout: 15_000 }).toBe("Checked by Lan");
    expect(await popup.count()).toBe(0);

    await mark.click();
    await page.locator(".nv-file-popup").getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => mark.count(), { timeout: 15_000 }).toBe(0);
    await page.keyboard.press("Control+z");
    await expect.poll(() => mark.count(), { timeout: 15_000 }).toBe(1);
    await closeClean();
  });

  it("a dragged link box asks for its target; a bad address is refused, a good one made into a link", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, tracemonkey);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    await page.getByRole("button", { name: "Link", exact: true }).click();
    const p1 = (await pageBox(page, 1))!;
    await drag(page, { x: p1.x + 100, y: p1.y + 100 }, { x: p1.x + 105, y: p1.y + 160 }); // too narrow
    await drag(page, { x: p1.x + 100, y: p1.y + 100 }, { x: p1.x + 200, y: p1.y + 130 });
    const dialog = page.getByRole("dialog", { name: "Create Link" });
    // The next page is offered from the dialog's first frame on.
    const target = dialog.getByRole("spinbutton", { name: "Page" });
    await target.waitFor();
    expect(await target.inputValue()).toBe("2");
    await dialog.getByRole("textbox", { name: "Address" }).fill("javascript:alert(1)");
    await dialog.getByRole("button", { name: "OK" }).click();
    await dialog.getByText("Enter a web address (https://…) or an email address.").waitFor();
    await dialog.getByRole("textbox", { name: "Address" }).fill("example.com/docs");
    await dialog.getByRole("button", { name: "OK" }).click();
    const link = page.locator(onPage(1, ".nv-annot-link"));
    await expect.poll(() => link.getAttribute("title")).toBe("https://example.com/docs");
    expect(await dialog.count()).toBe(0);
    // The one link is the wide box: the narrow drag asked for nothing.
    expect(await link.count()).toBe(1);
    const made = (await link.boundingBox())!;
    expect([Math.abs(made.width - 100) < 4, Math.abs(made.height - 30) < 4]).toEqual([true, true]);
    await closeClean();
  });

  it("draws where the pointer was on a rotated page with an offset crop box, in the view's own rotation too", async () => {
    // Page 1 is turned 90° by the file; its crop box does not start at 0,0.
    const dir = mkdtempSync(join(tmpdir(), "nivra-rotated-"));
    const source = await PDFDocument.load(readFileSync(corpusFile("pdfbox-PDFBOX-2984-rotations.pdf")));
    source.getPage(0).setCropBox(60, 90, 420, 600);
    const path = join(dir, "rotated.pdf");
    writeFileSync(path, await source.save());

    const { page, closeClean } = await reader.open();
    await openAndPaint(page, path);
    await page.keyboard.press("Control+Shift+Equal"); // the view turns a further 90°
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    await page.getByRole("button", { name: "Rectangle" }).click();
    await expect.poll(async () => (await pageBox(page, 1))!.width).toBeGreaterThan(100);
    const box = (await pageBox(page, 1))!;
    const at = (fx: number, fy: number) => ({ x: box.x + fx * box.width, y: box.y + fy * box.height });
    await drag(page, at(0.2, 0.3), at(0.5, 0.45));
    await expect.poll(() => page.locator(onPage(1, "path.nv-annot-shape")).count()).toBe(1);
    await page.keyboard.press("Control+s");
    await page.getByText("Saved rotated.pdf").waitFor();
    const bytes = await page.evaluate(async () => [...(await (window as any).__nivra.documentStore.get().documents[0].pdfDoc.getData())]);
    const saved = join(dir, "saved.pdf");
    writeFileSync(saved, Uint8Array.from(bytes));

    // Poppler draws the file without our view rotation: turned back 90°, the box lies at
    // x 0.3–0.45 of the width and y 0.5–0.8 of the height.
    spawnSync("pdftoppm", ["-cropbox", "-r", "36", "-f", "1", "-l", "1", "-singlefile", saved, join(dir, "page")]);
    const ppm = readFileSync(join(dir, "page.ppm"));
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString("latin1", 0, 40))!;
    const [width, height, start] = [Number(header[1]), Number(header[2]), header[0].length];
    let [left, top, right, bottom] = [width, height, -1, -1];
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const i = start + 3 * (y * width + x);
        if (ppm[i] > 150 && ppm[i + 1] < 100 && ppm[i + 2] < 100) {
          [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
        }
      }
    }
    const near = (value: number, expected: number) => Math.abs(value - expected) < 0.03;
    expect([near(left / width, 0.3), near(right / width, 0.45), near(top / height, 0.5), near(bottom / height, 0.8)]).toEqual([true, true, true, true]);
    await closeClean();
  });

  it("the split view's second pane shows items but takes no input", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, tracemonkey);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    await page.keyboard.press("Control+\\");
    await page.getByRole("button", { name: "Ellipse" }).click();
    await expect.poll(() => page.locator(`${primary} .nv-annot-layer.placing`).count()).toBeGreaterThan(0);
    expect(await page.locator('[data-pane="secondary"] .nv-annot-layer.placing').count()).toBe(0);
    const p1 = (await pageBox(page, 1))!;
    await drag(page, { x: p1.x + 60, y: p1.y + 60 }, { x: p1.x + 160, y: p1.y + 120 });
    await expect.poll(() => page.locator('[data-pane="secondary"] path.nv-annot-shape').count()).toBe(1);
    await closeClean();
  });
});
