// Password protection in Chromium: protect, check the bytes with qpdf, then remove it again.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusFile, documentTab, openAndPaint, startReader, type Reader } from "./reader";

let reader: Reader;
let scratch: string;
beforeAll(async () => {
  reader = await startReader();
  scratch = await mkdtemp(join(tmpdir(), "nivra-security-"));
});
afterAll(async () => {
  await reader?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

const file = corpusFile("pdfjs-tracemonkey.pdf");

/** The active document's bytes as the engine holds them, written to a file. */
async function activeBytesToFile(page: Page, name: string): Promise<string> {
  const base64 = await page.evaluate(async () => {
    const state = window.__nivra!.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId)!;
    const data: Uint8Array = await doc.pdfDoc.getData();
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const path = join(scratch, name);
  await writeFile(path, Buffer.from(base64, "base64"));
  return path;
}

function qpdf(...args: string[]): Promise<{ code: number; out: string }> {
  return new Promise((resolve) => {
    execFile("qpdf", args, (error, stdout, stderr) =>
      resolve({ code: error ? Number((error as { code?: number }).code ?? 1) : 0, out: stdout + stderr }),
    );
  });
}

describe("password protection", () => {
  it("protects with AES-256 through the dialog, then removes it with the permissions password", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, file);
    await page.getByRole("tab", { name: "Protect" }).click();

    await page.getByRole("button", { name: "Password", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Password Protection" });
    await dialog.getByText("This document is not protected.").waitFor();
    await expect.poll(() => dialog.getByLabel("Open password").evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await dialog.getByLabel("Open password").getAttribute("autocomplete")).toBe("new-password");

    // Validation comes first and changes nothing.
    await dialog.getByLabel("Require a password to open the document").uncheck();
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.getByText("Turn on an open password, restrictions, or both.").waitFor();
    await dialog.getByLabel("Require a password to open the document").check();
    await dialog.getByLabel("Open password").fill("u1");
    await dialog.getByLabel("Confirm password").first().fill("u1");
    await dialog.getByLabel("Restrict printing and editing").check();
    await dialog.getByLabel("Permissions password", { exact: true }).fill("u1");
    await dialog.getByLabel("Confirm password").nth(1).fill("u1");
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.getByText("The permissions password must differ from the open password.").waitFor();
    await dialog.getByLabel("Permissions password", { exact: true }).fill("o1");
    await dialog.getByLabel("Confirm password").nth(1).fill("o1");
    await dialog.getByRole("button", { name: "Apply" }).click();

    await dialog.waitFor({ state: "detached", timeout: 30_000 });
    await page.getByText("Password protection is on. Save the file to keep it.").waitFor();
    await documentTab(page, file).getByLabel("Unsaved changes").waitFor();
    const locked = await activeBytesToFile(page, "locked.pdf");
    expect((await qpdf("--requires-password", locked)).code).toBe(0);
    const shown = await qpdf("--show-encryption", "--password=u1", locked);
    expect(shown.out).toMatch(/^R = 6$/m);
    expect(shown.out).toMatch(/stream encryption method: AESv3/);
    // The default permissions: printing and commenting, no copying or changing.
    expect(shown.out).toMatch(/print high resolution: allowed/);
    expect(shown.out).toMatch(/modify annotations: allowed/);
    expect(shown.out).toMatch(/extract for any purpose: not allowed/);
    expect(shown.out).toMatch(/modify other: not allowed/);
    expect((await qpdf("--show-encryption", "--password=o1", locked)).out).toMatch(/Supplied password is owner password/);

    // Reopened with the open password, the document asks for its permissions password.
    await page.getByRole("button", { name: "Remove Security", exact: true }).click();
    const remove = page.getByRole("dialog", { name: "Remove Security" });
    await remove.getByText("This document is protected (AES 256-bit). A password is needed to open it. Some actions are restricted.").waitFor();
    const current = remove.getByLabel("Current permissions password");
    await expect.poll(() => current.evaluate((e) => e === document.activeElement)).toBe(true);
    await remove.getByRole("button", { name: "Remove Security" }).click();
    await remove.getByText("Type a password.").waitFor();
    await current.fill("u1");
    await remove.getByRole("button", { name: "Remove Security" }).click();
    await remove.getByText("Incorrect password.").waitFor();
    await current.fill("o1");
    await remove.getByRole("button", { name: "Remove Security" }).click();
    await remove.waitFor({ state: "detached", timeout: 30_000 });
    await page.getByText("Security removed. Save the file to keep the change.").waitFor();

    const plain = await activeBytesToFile(page, "plain.pdf");
    expect((await qpdf("--requires-password", plain)).code).toBe(2);
    expect((await qpdf("--show-encryption", plain)).out).toMatch(/File is not encrypted/);

    // Nothing left to remove: the button stays disabled; Escape closes.
    await page.getByRole("button", { name: "Remove Security", exact: true }).click();
    const again = page.getByRole("dialog", { name: "Remove Security" });
    await again.getByText("This document has no password or restrictions.").waitFor();
    expect(await again.getByRole("button", { name: "Remove Security" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await again.waitFor({ state: "detached" });
    await closeClean();
  });
});
