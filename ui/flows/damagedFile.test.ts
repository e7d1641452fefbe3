import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { repairTexts } from "../i18n";
import { damagedFixtures } from "../testing/damagedFixtures";
import { scratchDir, writeScratch } from "../testing/externalPdfTools";
import { activeRecord, openAndPaint, pdfinfoPages, startReader, toastsSeen, waitForInk, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

describe("a damaged file", () => {
  it("opens repaired, says so, and paints its pages, the last included", async () => {
    const dir = scratchDir();
    const fixture = damagedFixtures(dir).find((f) => f.name === "Kids naming objects that are not pages")!;
    const path = writeScratch(dir, "damaged-tree.pdf", fixture.bytes);
    const pages = pdfinfoPages(path);
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await openAndPaint(page, path);
    // A toast's text is followed by its close button's.
    await expect.poll(() => toastsSeen(page).then((seen) => seen.some((text) => text.startsWith(repairTexts().repaired)))).toBe(true);
    expect((await activeRecord(page))!.pageCount).toBe(pages);
    await page.evaluate((n) => window.__nivra!.viewActions.goToPage(n), pages);
    await waitForInk(page, pages);
    await closeClean();
  });
});
