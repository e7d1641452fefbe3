// Redaction in the browser: an area is marked with the pointer, applied with the Redacted toast,
// undone (the mark comes back), applied again and saved; qpdf and poppler then find no trace of
// the hidden word on the page, which is one JPEG, while the second page reads as before.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AREA, WORD, redactionFixture } from "../testing/redactFixtures";
import { openAndPaint, pageBox, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const dir = mkdtempSync(join(tmpdir(), "nivra-redact-flow-"));
const marks = '[data-pane="primary"] .nv-page[data-page="1"] .nv-annot-redact';
const pageText = (path: string, page: number) => execFileSync("pdftotext", ["-q", "-f", String(page), "-l", String(page), path, "-"], { encoding: "utf8" });

async function markArea(page: Page) {
  const box = (await pageBox(page, 1))!;
  const s = box.width / 612;
  const from = { x: box.x + AREA.x1 * s, y: box.y + (792 - AREA.y2) * s };
  const to = { x: box.x + AREA.x2 * s, y: box.y + (792 - AREA.y1) * s };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

const redactedToasts = async (page: Page) => (await toastsSeen(page)).filter((t) => t.startsWith("Redacted 1 page")).length;

describe("redaction", () => {
  it("marks, applies, undoes, applies again and saves a file without the word", async () => {
    const input = join(dir, "secret.pdf");
    writeFileSync(input, await redactionFixture());
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, input);
    await page.getByRole("tab", { name: "Protect", exact: true }).click();
    const apply = page.getByRole("button", { name: "Apply", exact: true });
    expect(await apply.isDisabled()).toBe(true);

    await page.getByRole("button", { name: "Mark Area" }).click();
    await markArea(page);
    await expect.poll(() => page.locator(marks).count()).toBe(1);
    expect(await page.locator(marks).getAttribute("title")).toBe("Marked for redaction");

    // Confirm the redaction as pictures (the second button, as keeping the text comes first) and
    // the clearing of the bookmark and the document properties.
    reader.answers.ask = true;
    reader.answers.message = "no";
    await apply.click();
    await expect.poll(() => redactedToasts(page), { timeout: 60_000 }).toBe(1);
    await expect.poll(() => page.locator(marks).count()).toBe(0);
    const cleared = async () => (await toastsSeen(page)).filter((t) => t.startsWith("Cleared")).length;
    await expect.poll(cleared, { timeout: 60_000 }).toBe(1);

    // The first undo takes back the clearing, the second the redaction.
    const undone = async () => (await toastsSeen(page)).filter((t) => t.startsWith("Undone")).length;
    await page.keyboard.press("Control+z");
    await expect.poll(undone).toBe(1);
    expect(await page.locator(marks).count()).toBe(0);
    await page.keyboard.press("Control+z");
    await expect.poll(() => page.locator(marks).count()).toBe(1);

    // Pictures were chosen last time, so they are the first button now.
    reader.answers.message = "yes";
    await apply.click();
    await expect.poll(() => redactedToasts(page), { timeout: 60_000 }).toBe(2);
    await expect.poll(cleared, { timeout: 60_000 }).toBe(2);

    reader.answers.saveDir = dir;
    await page.keyboard.press("Control+Shift+s");
    await expect.poll(() => reader.saved.length, { timeout: 30_000 }).toBe(1);
    const out = join(dir, "redacted.pdf");
    writeFileSync(out, reader.saved[0].bytes);

    const qdf = execFileSync("qpdf", ["--qdf", "--object-streams=disable", out, "-"], { maxBuffer: 1 << 28 }).toString("latin1");
    expect(qdf.split(WORD).length - 1).toBe(0);
    expect(pageText(out, 1)).not.toContain(WORD);
    const images = execFileSync("pdfimages", ["-list", "-f", "1", "-l", "1", out], { encoding: "utf8" }).trim().split("\n").slice(2);
    expect(images).toHaveLength(1);
    expect(images[0]).toMatch(/\bjpeg\b/);
    expect(pageText(out, 2)).toBe(pageText(input, 2));
    await closeClean();
  });
});
