// Digital signing in Chromium: a box drawn on the page, a corpus .p12 opened in the sign dialog,
// Sign and Save As, and a new self-signed ID used for an invisible signature. The saved files are
// judged by pdfsig and openssl.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { runTool, scratchDir } from "../testing/externalPdfTools";
import { activeRecord, corpusFile, openAndPaint, pageBox, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(async () => {
  await reader?.close();
});

const input = corpusFile("pdfjs-tracemonkey.pdf");

function pdfsig(bytes: Buffer): { valid: boolean; total: boolean }[] {
  const path = join(scratchDir(), "signed.pdf");
  writeFileSync(path, bytes);
  return runTool("pdfsig", ["-nocert", path])
    .stdout.split(/^Signature #\d+:$/m)
    .slice(1)
    .map((block) => ({ valid: /Signature Validation: Signature is Valid/.test(block), total: /Total document signed/.test(block) }));
}

describe("digital signing", () => {
  it("signs in a drawn box with a corpus ID, refusing an expired one first", async () => {
    const { page, closeClean } = await reader.open();
    reader.answers.saveDir = scratchDir();
    await openAndPaint(page, input);
    await page.getByRole("tab", { name: "Protect" }).click();
    await page.getByRole("button", { name: "Sign", exact: true }).click();
    await expect.poll(() => toastsSeen(page)).toContainEqual(expect.stringContaining("Drag a box on the page"));
    const box = (await pageBox(page, 1))!;
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.3, { steps: 5 });
    await page.mouse.up();
    const dialog = page.locator("[data-sign-dialog]");
    await dialog.getByText("Page 1").waitFor();

    // An expired ID opens behind its password but cannot sign.
    await dialog.locator("[data-id-input]").setInputFiles(corpusFile("nsp-withpass.p12"));
    await dialog.locator("[data-id-password]").fill("wrong");
    await dialog.locator("[data-id-unlock]").click();
    await dialog.getByText("Wrong password for this digital ID.").waitFor();
    await dialog.locator("[data-id-password]").fill("node-signpdf");
    await dialog.locator("[data-id-password]").press("Enter");
    await dialog.getByText("Signing as SignPdf", { exact: false }).waitFor();
    await dialog.locator("[data-sign-save]").click();
    await dialog.getByText("Could not sign: This digital ID has expired or is not yet valid.").waitFor();
    expect(reader.saved).toHaveLength(0);

    // A password-less ID opens as soon as it is chosen.
    await dialog.locator("[data-id-input]").setInputFiles(corpusFile("nsp-certificate.p12"));
    await dialog.getByText("Signing as signpdf", { exact: false }).waitFor();
    await dialog.locator('[data-sign-field="reason"]').fill("Đã duyệt");
    await dialog.locator('[data-sign-field="location"]').fill("Hà Nội");
    await dialog.locator("[data-sign-save]").click();
    await expect.poll(() => toastsSeen(page)).toContainEqual(expect.stringContaining("Signed and saved as pdfjs-tracemonkey_signed.pdf"));
    await expect.poll(() => dialog.count()).toBe(0);

    const signed = reader.saved[reader.saved.length - 1];
    expect(signed.name).toBe("pdfjs-tracemonkey_signed.pdf");
    const original = readFileSync(input);
    expect(signed.bytes.subarray(0, original.length).equals(original)).toBe(true);
    expect(pdfsig(signed.bytes)).toEqual([{ valid: true, total: true }]);
    // The tab now shows the signed file; the choices are kept for next time.
    expect((await activeRecord(page))?.name).toBe("pdfjs-tracemonkey_signed.pdf");
    const prefs = JSON.parse((await page.evaluate(() => localStorage.getItem("nivra-sign-prefs"))) ?? "{}");
    expect(prefs).toMatchObject({ reason: "Đã duyệt", location: "Hà Nội", showDetails: true });
    await closeClean();
  });

  it("creates a self-signed ID and signs invisibly with it; Escape cancels placement", async () => {
    const { page, closeClean } = await reader.open();
    reader.answers.saveDir = scratchDir();
    reader.saved.length = 0;
    await openAndPaint(page, input);
    await page.getByRole("tab", { name: "Protect" }).click();
    await page.getByRole("button", { name: "Sign", exact: true }).click();
    await page.keyboard.press("Escape");
    await expect.poll(() => toastsSeen(page)).toContainEqual(expect.stringContaining("Signing cancelled"));
    expect(await page.locator("[data-sign-placement]").count()).toBe(0);

    await page.getByRole("button", { name: "New ID" }).click();
    const create = page.locator("[data-create-dialog]");
    await create.locator('[data-create-field="name"]').fill("Lê Văn C: QA/Test");
    await create.locator('[data-create-field="password"]').fill("short");
    await create.locator("[data-weak-password]").waitFor();
    await create.locator('[data-create-field="confirm"]').fill("other");
    await create.locator("[data-create-save]").click();
    await create.getByText("The passwords do not match.").waitFor();
    await create.locator('[data-create-field="password"]').fill("a long passphrase");
    await create.locator('[data-create-field="confirm"]').fill("a long passphrase");
    await create.locator("[data-create-save]").click();
    await expect.poll(() => toastsSeen(page), { timeout: 30_000 }).toContainEqual(expect.stringContaining("Digital ID saved as Lê Văn C  QA Test.pfx"));
    const pfx = reader.saved.find((f) => f.name.endsWith(".pfx"))!;
    const pfxPath = join(scratchDir(), "id.pfx");
    writeFileSync(pfxPath, pfx.bytes);
    expect(runTool("openssl", ["pkcs12", "-info", "-noout", "-in", pfxPath, "-passin", "pass:a long passphrase"]).status).toBe(0);

    await page.getByRole("button", { name: "Invisible", exact: true }).click();
    const dialog = page.locator("[data-sign-dialog]");
    await dialog.getByText("Invisible signature", { exact: true }).waitFor();
    await dialog.getByText("Signing as Lê Văn C: QA/Test", { exact: false }).waitFor();
    await dialog.locator("[data-sign-save]").click();
    await expect.poll(() => toastsSeen(page)).toContainEqual(expect.stringContaining("Signed and saved as pdfjs-tracemonkey_signed.pdf"));
    const signed = reader.saved[reader.saved.length - 1];
    expect(pdfsig(signed.bytes)).toEqual([{ valid: true, total: true }]);
    await closeClean();
  });

  it("adds visible signatures: typed, drawn and from a scanned picture with its white made transparent", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, input);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    await page.getByRole("button", { name: "Sign", exact: true }).click();
    const dialog = page.locator("[data-add-signature]");
    await dialog.locator("[data-place-signature]").click();
    await dialog.getByText("Draw, type or choose a signature first.").waitFor();

    await dialog.getByRole("tab", { name: "Type" }).click();
    await dialog.locator("[data-typed-signature]").fill("Nguyễn Thị Ưng");
    await dialog.locator("[data-place-signature]").click();
    await expect.poll(() => toastsSeen(page)).toContainEqual(expect.stringContaining("Click on the page to place your signature."));
    expect(await page.evaluate(() => window.__nivra!.documentStore.get().cursorMode)).toBe("signature");
    const stored = async () => JSON.parse((await page.evaluate(() => localStorage.getItem("nivra-saved-signatures"))) ?? "[]") as { dataUrl: string; aspect: number }[];
    expect(await stored()).toHaveLength(1);
    await page.keyboard.press("Escape");

    // A stroke on the pad.
    await page.getByRole("button", { name: "Sign", exact: true }).click();
    await dialog.locator("[data-saved-signature]").first().waitFor();
    const pad = (await dialog.locator("[data-draw-pad]").boundingBox())!;
    await page.mouse.move(pad.x + 20, pad.y + 40);
    await page.mouse.down();
    await page.mouse.move(pad.x + 200, pad.y + 100, { steps: 8 });
    await page.mouse.up();
    await dialog.locator("[data-place-signature]").click();
    await expect.poll(async () => (await stored()).length).toBe(2);
    await page.keyboard.press("Escape");

    // A scan: dark ink on white paper, larger than the stored copies may be.
    const scan = await page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 2000;
      c.height = 800;
      const ctx = c.getContext("2d")!;
      ctx.fillStyle = "#fff";
      ctx.fillRect(0, 0, 2000, 800);
      ctx.fillStyle = "#203070";
      ctx.fillRect(400, 300, 1200, 200);
      return c.toDataURL("image/png").split(",")[1];
    });
    await page.getByRole("button", { name: "Sign", exact: true }).click();
    await dialog.getByRole("tab", { name: "Image" }).click();
    await dialog.locator("[data-signature-image]").setInputFiles({ name: "scan.png", mimeType: "image/png", buffer: Buffer.from(scan, "base64") });
    await dialog.locator(".nv-sign-file-preview").waitFor();
    await dialog.locator("[data-place-signature]").click();
    await expect.poll(async () => (await stored()).length).toBe(3);
    const newest = (await stored())[0];
    const pixels = await page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext("2d")!;
      ctx.drawImage(img, 0, 0);
      return { w: c.width, h: c.height, corner: ctx.getImageData(0, 0, 1, 1).data[3], middle: ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data[3] };
    }, newest.dataUrl);
    // Scaled to 1200 wide, trimmed to the ink plus 6 pixels, then stored within 1200 × 300.
    expect(pixels.w).toBeLessThanOrEqual(1200);
    expect(pixels.h).toBeLessThanOrEqual(300);
    expect(newest.aspect).toBeCloseTo((720 + 12) / (120 + 12), 1);
    expect(pixels.corner).toBe(0);
    expect(pixels.middle).toBe(255);
    await page.keyboard.press("Escape");
    await closeClean();
  });
});
