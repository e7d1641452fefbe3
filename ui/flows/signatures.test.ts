// Signatures in Chromium: the open summary, the panel's lines, View signed version against the
// file's own signed prefix, trusting a signer's certificate, and the save guard keeping the signed
// file when the user cancels and appending the annotation after the signatures.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { runTool, scratchDir } from "../testing/externalPdfTools";
import { corpusFile, documentTabs, openAndPaint, pageBox, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(async () => {
  await reader?.close();
});

const file = corpusFile("nsp-signed-twice.pdf");
const popplerCount = () => (runTool("pdfsig", ["-nocert", file]).stdout.match(/^Signature #\d+:/gm) ?? []).length;

/** The signed lengths of the file's signatures, from its /ByteRange entries, shortest first. */
function signedLengths(): number[] {
  const text = readFileSync(file).toString("latin1");
  return [...text.matchAll(/\/ByteRange\s*\[\s*0\s+\d+\s+(\d+)\s+(\d+)\s*\]/g)].map((m) => Number(m[1]) + Number(m[2])).sort((a, b) => a - b);
}

async function activeBytes(page: Page): Promise<Buffer> {
  const base64 = await page.evaluate(async () => {
    const state = window.__nivra!.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId)!;
    const data: Uint8Array = await doc.pdfDoc.getData();
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, "base64");
}

describe("signatures", () => {
  it("announces the signatures, lists them with their checks and opens exactly the signed version", async () => {
    const { page, closeClean } = await reader.open();
    const total = popplerCount();
    await openAndPaint(page, file);
    await expect.poll(() => toastsSeen(page)).toContainEqual(expect.stringContaining(`Digitally signed document: ${total} signatures`));

    await page.getByRole("tab", { name: "Protect" }).click();
    await page.getByRole("button", { name: "Signatures", exact: true }).click();
    const panel = page.locator("[data-signatures-panel]");
    await expect.poll(() => panel.locator("[data-signature]").count()).toBe(total);
    // Several signatures start collapsed; a header opens its item.
    expect(await panel.locator(".nv-sig-body").count()).toBe(0);
    await panel.locator(".nv-sig-head").first().click();
    const body = panel.locator(".nv-sig-body");
    await body.getByText("The document has been changed after signing (1 later revision).").waitFor();
    await body.getByText("Signed content matches (hash check passed).").waitFor();

    // Trusting the signer's certificate confirms the identity; removing it from the list undoes that.
    const head = panel.locator(".nv-sig-head").first();
    await head.locator('[data-identity="unconfirmed"]').waitFor();
    await body.getByText(/Signer's identity has not been verified|Signer's identity is not confirmed/).first().waitFor();
    await body.getByRole("button", { name: "Trust this signer's certificate" }).click();
    await head.locator('[data-identity="confirmed"]').waitFor();
    await body.getByText(/confirmed by a certificate you chose to trust/).waitFor();
    const trustedList = panel.locator("[data-trusted-list]");
    await trustedList.getByRole("button", { name: "Remove" }).click();
    await head.locator('[data-identity="unconfirmed"]').waitFor();
    await expect.poll(() => trustedList.count()).toBe(0);

    await body.getByRole("button", { name: "View signed version" }).click();
    await expect.poll(() => documentTabs(page).count()).toBe(2);
    await expect.poll(() => page.locator('[data-doc-tabs] [role="tab"][aria-selected="true"]').textContent()).toContain("(signed version 1)");
    const prefix = readFileSync(file).subarray(0, signedLengths()[0]);
    expect((await activeBytes(page)).equals(prefix)).toBe(true);

    // Back and forth between the tabs: the first file's summary is not repeated.
    await page.locator('[data-doc-tabs] [role="tab"]').first().click();
    await page.locator('[data-doc-tabs] [role="tab"]').nth(1).click();
    await page.locator('[data-doc-tabs] [role="tab"]').first().click();
    await panel.locator("[data-signature]").first().waitFor();
    const summaries = (await toastsSeen(page)).filter((text) => text.includes(`Digitally signed document: ${total} signatures`));
    expect(summaries).toHaveLength(1);

    // Escape closes the panel.
    await page.keyboard.press("Escape");
    await expect.poll(() => panel.count()).toBe(0);
    await closeClean();
  });

  it("asks before saving an annotated signed file; Cancel has the focus and leaves the file alone", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, file);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    await page.getByRole("button", { name: "Ellipse" }).click();
    const box = (await pageBox(page, 1))!;
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.4, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");

    reader.calls.length = 0;
    await page.keyboard.press("Control+s");
    const dialog = page.getByRole("alertdialog", { name: "Signed document" });
    // Annotations are appended after the signatures, so the warning is the append one.
    await dialog.getByText(/adds a revision after the signature/).waitFor();
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.guard)).toBe("cancel");
    await page.keyboard.press("Enter");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(reader.calls.some((c) => c.command === "write_opened_file" || c.command === "save_file")).toBe(false);

    // Save As is offered and goes to the save dialog, never over the signed file.
    await page.keyboard.press("Control+s");
    await dialog.getByRole("button", { name: "Save As…" }).click();
    await expect.poll(() => reader.calls.some((c) => c.command === "save_file")).toBe(true);
    expect(reader.calls.some((c) => c.command === "write_opened_file")).toBe(false);
    // What it would have written: the signed file unchanged, then the annotation; pdfsig agrees.
    const original = readFileSync(file);
    const written = reader.saved[reader.saved.length - 1].bytes;
    expect(written.length).toBeGreaterThan(original.length);
    expect(written.subarray(0, original.length).equals(original)).toBe(true);
    const copy = join(scratchDir(), "appended.pdf");
    writeFileSync(copy, written);
    const validations = (path: string) => [...runTool("pdfsig", ["-nocert", path]).stdout.matchAll(/Signature Validation: (.*)/g)].map((m) => m[1]);
    expect(validations(copy)).toEqual(validations(file));
    await closeClean();
  });
});
