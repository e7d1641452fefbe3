// What the app loads before a document is open, and what documents bring with them.
import { afterAll, beforeAll, expect, it } from "vitest";
import { corpusFile, openAndPaint, startReader, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(async () => {
  await reader?.close();
});

// What only a document or a feature needs: the engine, its data, fonts, OCR and feature screens.
const deferred = /pdf\.worker|pdfEngine|\/cmaps\/|\/standard_fonts\/|\/wasm\/|\/iccs\/|\/ocr\/|\/fonts\/|PageView|PrintDialog|SecurityDialog|Backstage/;

it("starts without the engine, its data or any feature, and one engine worker serves every document", async () => {
  const { page, closeClean } = await reader.open();
  await page.waitForFunction(() => performance.getEntriesByName("nivra:home").length > 0);
  const requested = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name));
  expect(requested.filter((url) => deferred.test(url))).toEqual([]);
  const engineWorkers = () => page.workers().filter((w) => w.url().includes("pdf.worker"));
  expect(engineWorkers()).toHaveLength(0);

  await openAndPaint(page, corpusFile("pdfjs-tracemonkey.pdf"));
  await openAndPaint(page, corpusFile("pdfbox-with_outline.pdf"));
  expect(engineWorkers()).toHaveLength(1);
  await closeClean();
});
