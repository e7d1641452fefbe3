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

    // The same path again is the open tab; the path in other letters is another file on Linux,
    // which is read (and here is missing). The second read proves the first was not one.
    const reads = reader.calls.filter((call) => call.command === "read_opened_file").length;
    await emitOpenedFile(page, b);
    await emitOpenedFile(page, b.toUpperCase());
    await expect.poll(() => reader.calls.filter((call) => call.command === "read_opened_file").length).toBe(reads + 1);
    const lastRead = reader.calls.filter((call) => call.command === "read_opened_file").at(-1)!;
    expect((lastRead.args as { path: string }).path).toBe(b.toUpperCase());
    await page.getByText(`Could not find “${b.split("/").pop()!.toUpperCase()}”`, { exact: false }).waitFor();
    expect(await tabState(page)).toEqual({ tabs: [a, c, b], active: b });
    await closeClean();
  });
});
