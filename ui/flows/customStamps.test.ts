// Custom stamps in the browser: made in the dialog, kept in local storage, chosen from the stamp
// list's own group and placed with a click; saved, qpdf finds the custom stamp with its label. A
// storage that refuses the list is reported. A picture stamp made from a chosen file is drawn by
// poppler where it was placed.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createCanvas, loadImage } from "@napi-rs/canvas";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusFile, openAndPaint, pageBox, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const dir = mkdtempSync(join(tmpdir(), "nivra-stamps-flow-"));

describe("custom stamps", () => {
  it("makes a text stamp, places it from the list and saves it; a refused write is reported", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, corpusFile("pdfjs-tracemonkey.pdf"));
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    const list = page.getByRole("combobox", { name: "Stamps" });
    await list.selectOption({ label: "Manage custom stamps…" });
    const dialog = page.getByRole("dialog", { name: "Custom Stamps" });
    await dialog.getByText("No custom stamps yet.").waitFor();
    await dialog.getByLabel("Stamp text").fill("Checked");
    await dialog.getByRole("button", { name: "Purple" }).click();
    await dialog.getByRole("button", { name: "Add stamp" }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem("nivra-custom-stamps") ?? "[]"));
    expect(kept).toMatchObject([{ kind: "text", label: "Checked", color: [0.45, 0.2, 0.65], withDate: true, withName: false }]);
    expect(await list.inputValue()).toBe(`custom:${kept[0].id}`);

    const box = (await pageBox(page, 1))!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 3);
    const stamps = page.locator('[data-pane="primary"] .nv-page[data-page="1"] .nv-annot-stamp');
    await expect.poll(() => stamps.count()).toBe(1);

    reader.answers.saveDir = dir;
    await page.keyboard.press("Control+Shift+s");
    await expect.poll(() => reader.saved.length, { timeout: 30_000 }).toBe(1);
    const out = join(dir, "stamped.pdf");
    writeFileSync(out, reader.saved[0].bytes);
    const qdf = execFileSync("qpdf", ["--qdf", "--object-streams=disable", out, "-"], { maxBuffer: 1 << 28 }).toString("latin1");
    expect(qdf).toMatch(/\/Name \/NivraCustom/);
    // qpdf decodes the annotation's text whatever its spelling in the file.
    const objects = execFileSync("qpdf", ["--json", "--json-key=qpdf", out], { maxBuffer: 1 << 28 }).toString("utf8");
    expect(objects).toMatch(/"\/Contents": "u:Checked \(/);

    // The storage refuses: the user hears that the stamp will not survive a restart.
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException("full", "QuotaExceededError");
      };
    });
    await list.selectOption({ label: "Manage custom stamps…" });
    await dialog.getByLabel("Stamp text").fill("Paid");
    await dialog.getByRole("button", { name: "Add stamp" }).click();
    await expect.poll(async () => (await toastsSeen(page)).some((t) => t.startsWith("The stamp could not be stored"))).toBe(true);
    await closeClean();
  });

  it("makes a picture stamp from a chosen file, places it and saves it where poppler draws it", async () => {
    // A red disc on a transparent ground, twice as wide as high.
    const canvas = createCanvas(300, 150);
    const c = canvas.getContext("2d");
    c.fillStyle = "#e01010";
    c.beginPath();
    c.ellipse(150, 75, 140, 70, 0, 0, Math.PI * 2);
    c.fill();
    const picture = join(dir, "Seal of approval.png");
    writeFileSync(picture, canvas.toBuffer("image/png"));

    const { page, closeClean } = await reader.open();
    const source = corpusFile("pdfjs-tracemonkey.pdf");
    await openAndPaint(page, source);
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    const list = page.getByRole("combobox", { name: "Stamps" });
    await list.selectOption({ label: "Manage custom stamps…" });
    const dialog = page.getByRole("dialog", { name: "Custom Stamps" });
    await dialog.getByRole("tab", { name: "Image" }).click();
    await dialog.locator("[data-nv-stamp-picture]").setInputFiles(picture);
    // The name comes from the file when none was typed.
    await expect.poll(() => dialog.getByLabel("Name").inputValue()).toBe("Seal of approval");
    await dialog.getByRole("button", { name: "Add stamp" }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem("nivra-custom-stamps") ?? "[]"));
    const stamp = kept.find((k: { kind: string }) => k.kind === "image");
    expect(stamp).toMatchObject({ kind: "image", label: "Seal of approval", aspect: 2 });
    expect(stamp.dataUrl).toMatch(/^data:image\/png;base64,/);
    expect(await list.inputValue()).toBe(`custom:${stamp.id}`);

    const box = (await pageBox(page, 1))!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 3);
    const stamps = page.locator('[data-pane="primary"] .nv-page[data-page="1"] .nv-annot-stamp');
    await expect.poll(() => stamps.count()).toBe(1);

    reader.answers.saveDir = dir;
    const before = reader.saved.length;
    await page.keyboard.press("Control+Shift+s");
    await expect.poll(() => reader.saved.length, { timeout: 30_000 }).toBe(before + 1);
    const out = join(dir, "picture-stamped.pdf");
    writeFileSync(out, reader.saved[before].bytes);
    expect(execFileSync("qpdf", ["--qdf", "--object-streams=disable", out, "-"], { maxBuffer: 1 << 28 }).toString("latin1")).toMatch(/\/Name \/NivraCustom/);

    // Poppler draws the red disc on page 1, which had no red before.
    const red = async (path: string) => {
      const base = join(dir, `render-${Math.random().toString(36).slice(2)}`);
      execFileSync("pdftoppm", ["-r", "36", "-f", "1", "-l", "1", "-png", "-singlefile", path, base]);
      const image = await loadImage(readFileSync(`${base}.png`));
      const surface = createCanvas(image.width, image.height);
      const g = surface.getContext("2d");
      g.drawImage(image, 0, 0);
      const data = g.getImageData(0, 0, image.width, image.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 180 && data[i + 1] < 90 && data[i + 2] < 90) n++;
      return n;
    };
    expect(await red(source)).toBe(0);
    expect(await red(out)).toBeGreaterThan(100);
    await closeClean();
  });
});
