import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusFile, documentTab, emitOpenedFile, openAndPaint, startReader, tabState, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const a = corpusFile("pdfjs-tracemonkey.pdf");
const b = corpusFile("pdfjs-freeculture.pdf");
const c = corpusFile("pdfjs-annotation-link-text-popup.pdf");
const d = corpusFile("pdfjs-nested_outline.pdf");

describe("tabs", () => {
  it("closes, reopens, cycles and never opens the same file twice", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    for (const path of [a, b, c]) await openAndPaint(page, path);
    expect(await tabState(page)).toEqual({ tabs: [a, b, c], active: c });

    // Closing the active middle tab hands the place to the tab that moves into it.
    const middle = documentTab(page, b);
    await middle.click();
    expect((await tabState(page)).active).toBe(b);
    await middle.getByRole("button", { name: "Close tab" }).click();
    await expect.poll(() => tabState(page)).toEqual({ tabs: [a, c], active: c });

    await page.keyboard.press("Control+w");
    await expect.poll(() => tabState(page)).toEqual({ tabs: [a], active: a });

    // Most recently closed first, even when pressed twice quickly.
    await page.keyboard.press("Control+Shift+T");
    await page.keyboard.press("Control+Shift+T");
    await expect.poll(() => tabState(page), { timeout: 15_000 }).toEqual({ tabs: [a, c, b], active: b });

    await page.keyboard.press("Control+Tab");
    expect(await tabState(page)).toEqual({ tabs: [a, c, b], active: a });
    await page.keyboard.press("Control+Tab");
    expect((await tabState(page)).active).toBe(c);
    await page.keyboard.press("Control+Shift+Tab");
    expect((await tabState(page)).active).toBe(a);

    // An open file handed over again is its tab, not read again: the file handed over after it
    // is the only one read.
    const reads = () => reader.calls.filter((call) => call.command === "read_opened_file").map((call) => call.args);
    const before = reads().length;
    await emitOpenedFile(page, b);
    await expect.poll(() => tabState(page)).toEqual({ tabs: [a, c, b], active: b });
    await emitOpenedFile(page, d);
    await documentTab(page, d).waitFor();
    expect(reads().slice(before)).toEqual([{ path: d }]);
    expect(await tabState(page)).toEqual({ tabs: [a, c, b, d], active: d });
    expect(await page.getByRole("alert").count()).toBe(0);
    await closeClean();
  });
});
