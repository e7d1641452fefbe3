// Edit Text in the browser: a click on a line opens the field over it, Enter asks about the old
// line; covering keeps the old text in the file (poppler still reads it), redacting removes it.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, StandardFonts } from "@cantoo/pdf-lib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openAndPaint, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const dir = mkdtempSync(join(tmpdir(), "nivra-textedit-flow-"));
const text = (path: string) => execFileSync("pdftotext", ["-q", path, "-"], { encoding: "utf8" });

async function simpleFile(): Promise<string> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([612, 792]);
  page.drawText("Amount due 100", { x: 80, y: 650, size: 20, font });
  page.drawText("Unchanged line", { x: 80, y: 500, size: 20, font });
  const path = join(dir, `simple-${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(path, await doc.save());
  return path;
}

async function editLine(page: Page, typed: string) {
  await page.getByRole("tab", { name: "Home", exact: true }).click();
  await page.getByRole("button", { name: "Edit Text" }).click();
  await page.locator('[data-pane="primary"] .nv-page[data-page="1"] .nv-text-layer span', { hasText: "Amount due 100" }).click();
  const field = page.getByRole("textbox", { name: "Edit Text" });
  await expect.poll(() => field.inputValue()).toBe("Amount due 100");
  await field.fill(typed);
  await field.press("Enter");
}

async function saveAs(page: Page, count: number): Promise<string> {
  reader.answers.saveDir = dir;
  await page.keyboard.press("Control+Shift+s");
  await expect.poll(() => reader.saved.length, { timeout: 30_000 }).toBe(count);
  const out = join(dir, `out-${count}.pdf`);
  writeFileSync(out, reader.saved[count - 1].bytes);
  return out;
}

describe("edit text", () => {
  it("covers a line and says the old text stays; redacting the old line removes it", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, await simpleFile());
    const edits = page.locator('[data-pane="primary"] .nv-annot-textEdit');

    reader.answers.message = "no";
    await editLine(page, "Amount due 250");
    await expect.poll(() => edits.count()).toBe(1);
    expect(await edits.first().textContent()).toBe("Amount due 250");
    expect(await edits.first().getAttribute("title")).toBe("Amount due 100");
    const covered = text(await saveAs(page, 1));
    // New and old text overlap, so poppler may mix their words; each number is there.
    expect(covered).toContain("250");
    // The honest part: the old line is still in the file.
    expect(covered).toContain("100");

    await page.reload();
    await openAndPaint(page, await simpleFile());
    reader.answers.message = "yes";
    reader.answers.ask = true;
    await editLine(page, "Amount due 250");
    await expect.poll(async () => (await toastsSeen(page)).some((t) => t.startsWith("Redacted 1 page")), { timeout: 60_000 }).toBe(true);
    const redacted = text(await saveAs(page, 2));
    expect(redacted).toContain("Amount due 250");
    expect(redacted).not.toContain("100");
    await closeClean();
  });
});
