// OCR in Chromium on a Vietnamese and English scan: the engine loads from the app's own files
// under its policy, the text layer is found by search and by poppler, the page looks the same,
// a second run replaces the layer and one undo removes it.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { popplerPgm, scanOf, textPdf } from "../testing/ocrFixtures";
import { cspViolations, openAndPaint, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
let scratch: string;
beforeAll(async () => {
  reader = await startReader();
  scratch = await mkdtemp(join(tmpdir(), "nivra-ocr-"));
});
afterAll(async () => {
  await reader?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

let seq = 0;
async function activeBytes(page: Page): Promise<string> {
  const base64 = await page.evaluate(async () => {
    const state = window.__nivra!.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId)!;
    const data: Uint8Array = await doc.pdfDoc.getData();
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const path = join(scratch, `active-${seq++}.pdf`);
  await writeFile(path, Buffer.from(base64, "base64"));
  return path;
}

const text = (path: string) => execFileSync("pdftotext", [path, "-"]).toString("utf8");
const words = (path: string) => text(path).split(/\s+/).filter(Boolean).length;

async function recognize(page: Page, skip: boolean): Promise<string> {
  await page.getByRole("button", { name: "OCR", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Recognize Text (OCR)" });
  await expect.poll(() => dialog.getByRole("combobox", { name: "Document language" }).inputValue()).toBe("vie+eng");
  await dialog.getByRole("checkbox", { name: "Skip pages that already contain text" }).setChecked(skip);
  const before = (await toastsSeen(page)).length;
  await dialog.getByRole("button", { name: "Recognize" }).click();
  await expect.poll(async () => (await toastsSeen(page)).slice(before).find((t) => t.startsWith("OCR finished")) ?? "", { timeout: 120_000 }).toMatch(
    /^OCR finished: \d+ words on 1 page are now searchable\. Save the file to keep them\.×?$/,
  );
  await dialog.waitFor({ state: "detached" });
  return activeBytes(page);
}

describe("OCR", () => {
  it("adds a searchable layer over a scan, replaces it on a second run, and undo removes it", async () => {
    const source = join(scratch, "vi.pdf");
    await writeFile(source, await textPdf(["Tiếng Việt có dấu: Hà Nội và thủ đô.", "The quick brown fox jumps over the lazy dog."]));
    const scan = scanOf(source);
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, scan);
    expect(text(scan).trim()).toBe("");

    const first = await recognize(page, true);
    expect(text(first)).toContain("Tiếng Việt");
    expect(text(first)).toContain("thủ đô");
    expect(Buffer.compare(popplerPgm(first, 1), popplerPgm(scan, 1))).toBe(0);

    await page.keyboard.press("Control+f");
    const field = page.getByRole("searchbox", { name: "Find in document (Ctrl+F)" });
    await field.fill("thủ đô");
    await field.press("Enter");
    await expect.poll(() => page.locator(".nv-find-position").textContent()).toBe("1/1");

    // With skipping on, the page now has text; with it off the layer is replaced, not stacked.
    const second = await recognize(page, false);
    expect(words(second)).toBe(words(first));

    await page.keyboard.press("Escape");
    await page.locator(".nv-page").first().click();
    await page.keyboard.press("Control+z");
    await expect.poll(async () => text(await activeBytes(page)).trim()).toBe(text(first).trim());
    await page.keyboard.press("Control+z");
    await expect.poll(async () => text(await activeBytes(page)).trim()).toBe("");
    expect(await cspViolations(page)).toEqual([]);
    await closeClean();
  });
});
