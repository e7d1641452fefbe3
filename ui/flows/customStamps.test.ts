// Custom stamps in the browser: made in the dialog, kept in local storage, chosen from the stamp
// list's own group and placed with a click; saved, qpdf finds the custom stamp with its label. A
// storage that refuses the list is reported.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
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
});
