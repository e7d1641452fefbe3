// The Organize tab in Chromium: page commands on a chosen range, page marks added and removed,
// pages saved as pictures and a PDF made from a picture; every result judged by qpdf, poppler
// and unzip.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { secretFixture } from "../testing/pageFixtures";
import { corpusFile, documentTab, openAndPaint, startReader, tabState, toastsSeen, type Reader } from "./reader";

let reader: Reader;
let scratch: string;
beforeAll(async () => {
  reader = await startReader();
  scratch = await mkdtemp(join(tmpdir(), "nivra-organize-"));
});
afterAll(async () => {
  await reader?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

let seq = 0;

/** The active document's bytes as the engine holds them, written to a file. */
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

const run = (command: string, args: string[]) => spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 28 });
const qpdfClean = (path: string) => run("qpdf", ["--check", path]).status === 0;
const pageCount = (path: string) => Number(/^Pages:\s+(\d+)$/m.exec(run("pdfinfo", [path]).stdout)![1]);
const text = (path: string) => run("pdftotext", [path, "-"]).stdout;

async function seeToast(page: Page, wanted: string): Promise<void> {
  try {
    // A toast's text ends with its close button's "×".
    await expect.poll(async () => (await toastsSeen(page)).some((t) => t.replace(/×$/, "") === wanted), { timeout: 60_000 }).toBe(true);
  } catch (error) {
    throw new Error(`no toast "${wanted}" among ${JSON.stringify(await toastsSeen(page))}`, { cause: error });
  }
}

describe("the Organize tab", () => {
  it("deletes, rotates, extracts and inserts pages on the chosen range", async () => {
    const fixture = join(scratch, "secret.pdf");
    await writeFile(fixture, await secretFixture());
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, fixture);
    await page.getByRole("tab", { name: "Organize" }).click();

    // An invalid range turns the page commands off.
    await page.getByRole("textbox", { name: "Pages" }).fill("7");
    await expect.poll(() => page.getByRole("button", { name: "Delete", exact: true }).isDisabled()).toBe(true);
    await page.getByRole("textbox", { name: "Pages" }).fill("2");
    reader.answers.ask = true;
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await seeToast(page, "Deleted 1 page");
    await documentTab(page, fixture).getByLabel("Unsaved changes").waitFor();
    const deleted = await activeBytes(page);
    expect(qpdfClean(deleted)).toBe(true);
    expect(pageCount(deleted)).toBe(2);
    expect(execFileSync("qpdf", ["--qdf", "--object-streams=disable", deleted, "-"]).toString("latin1")).not.toContain("SECRET");

    await page.getByRole("radio", { name: "Current page" }).check();
    await page.getByRole("button", { name: "Rotate Right" }).click();
    await seeToast(page, "Rotated 1 page");
    const rotated = await activeBytes(page);
    expect(run("pdfinfo", ["-f", "1", "-l", "2", rotated]).stdout).toMatch(/^Page\s+1 rot:\s+90$/m);

    reader.answers.saveDir = scratch;
    await page.getByRole("textbox", { name: "Pages" }).fill("1 - 2");
    await page.getByRole("button", { name: "Extract" }).click();
    await seeToast(page, "Saved secret (pages).pdf");
    const extract = reader.saved.find((f) => f.name === "secret (pages).pdf")!;
    const extractPath = join(scratch, "extract.pdf");
    await writeFile(extractPath, extract.bytes);
    expect(qpdfClean(extractPath)).toBe(true);
    expect(pageCount(extractPath)).toBe(2);

    const other = corpusFile("pdfjs-tracemonkey.pdf");
    reader.answers.openPaths = [other];
    await page.getByRole("button", { name: "Insert", exact: true }).click();
    const inserted = pageCount(other);
    await seeToast(page, `Inserted ${inserted} pages`);
    expect((await tabState(page)).active).toBe(fixture);
    expect(pageCount(await activeBytes(page))).toBe(2 + inserted);
    await closeClean();
  });

  it("numbers the pages and removes the numbers again", async () => {
    const file = corpusFile("pdfjs-tracemonkey.pdf");
    const pages = pageCount(file);
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, file);
    await page.getByRole("tab", { name: "Organize" }).click();
    await page.getByRole("button", { name: "Page Numbers" }).click();
    const dialog = page.getByRole("dialog", { name: "Page Numbers" });
    await expect.poll(() => dialog.getByLabel("Footer center").inputValue()).toBe("Page <<page>> of <<pages>>");
    await dialog.getByRole("button", { name: "Apply" }).click();
    await seeToast(page, `Added to ${pages} pages. Save the file to keep the change.`);
    const numbered = await activeBytes(page);
    expect(qpdfClean(numbered)).toBe(true);
    expect(run("pdftotext", ["-f", String(pages), "-l", String(pages), numbered, "-"]).stdout).toContain(`Page ${pages} of ${pages}`);

    await page.getByRole("button", { name: "Remove Header & Footer" }).click();
    await seeToast(page, `Removed from ${pages} pages. Save the file to keep the change.`);
    const cleared = await activeBytes(page);
    expect(text(cleared)).toBe(text(file));
    await page.getByRole("button", { name: "Remove Watermark" }).click();
    await seeToast(page, "This document has no watermark to remove.");
    await closeClean();
  });

  it("saves pages as a ZIP of pictures and makes a PDF from a picture", async () => {
    const file = corpusFile("pdfjs-tracemonkey.pdf");
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, file);
    reader.answers.saveDir = scratch;
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "To Images" }).click();
    const dialog = page.getByRole("dialog", { name: "Export Pages as Images" });
    await dialog.getByRole("textbox", { name: "Pages" }).fill("1-3");
    await dialog.getByText("Several pages are saved together in one .zip file.").waitFor();
    await dialog.getByRole("combobox", { name: "Resolution" }).selectOption("72");
    await dialog.getByRole("button", { name: "Export" }).click();
    await seeToast(page, "Saved pdfjs-tracemonkey-images.zip.");
    const zip = reader.saved.find((f) => f.name === "pdfjs-tracemonkey-images.zip")!;
    const zipPath = join(scratch, "pages.zip");
    await writeFile(zipPath, zip.bytes);
    expect(run("unzip", ["-t", zipPath]).stdout).toMatch(/No errors detected/);
    const out = join(scratch, "unzipped");
    run("unzip", ["-o", "-d", out, zipPath]);
    expect(readdirSync(out).sort()).toEqual(["pdfjs-tracemonkey-01.png", "pdfjs-tracemonkey-02.png", "pdfjs-tracemonkey-03.png"]);
    for (const name of readdirSync(out)) {
      expect(run("pngcheck", [join(out, name)]).status).toBe(0);
      const png = readFileSync(join(out, name));
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([612, 792]);
    }

    // A PNG picture becomes a new, unsaved document of one page.
    await page.getByRole("button", { name: "From Images" }).click();
    const create = page.getByRole("dialog", { name: "Create PDF from Images" });
    await create.locator('input[type="file"]').setInputFiles(join(out, "pdfjs-tracemonkey-02.png"));
    await create.getByText("1 image").waitFor();
    await create.getByRole("button", { name: "Create PDF" }).click();
    await seeToast(page, "Created pdfjs-tracemonkey-02.pdf with 1 page.");
    await expect.poll(async () => (await tabState(page)).tabs.length).toBe(2);
    const made = await activeBytes(page);
    expect(qpdfClean(made)).toBe(true);
    expect(run("pdfinfo", [made]).stdout).toMatch(/^Producer:\s+Nivra PDF Reader$/m);
    await closeClean();
  });
});
