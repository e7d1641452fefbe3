// Recognition end to end on scans made at test time, judged by others: native tesseract with the
// same models reads the same render, and poppler reads back the layer we wrote.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { degrees, PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { loadEngineDocument } from "../../document/pdfEngine";
import { corpusDir } from "../../testing/corpus";
import { qpdfCheck, textOf } from "../../testing/externalPdfTools";
import {
  characterErrorRate,
  type Box,
  fontFiles,
  iou,
  nodeEngine,
  popplerPgm,
  popplerRenderer,
  popplerWords,
  requireOcrTools,
  scanOf,
  scratch,
  tesseractWords,
  textPdf,
} from "../../testing/ocrFixtures";
import type { OcrLanguage } from "./ocrEngine";
import { recognizePages } from "./recognizePages";
import { writeTextLayer } from "./textLayer";

requireOcrTools();

const VIETNAMESE = [
  "Tiếng Việt là ngôn ngữ chính thức của Việt Nam.",
  "Hà Nội là thủ đô, còn Thành phố Hồ Chí Minh là thành phố lớn nhất.",
  "Người dân ở đây rất thân thiện và mến khách.",
  "The quick brown fox jumps over the lazy dog.",
  "Scanned pages become searchable and copyable offline.",
  "Chữ nhận dạng được thêm thành một lớp ẩn, trang nhìn không đổi.",
];

async function ocrFile(path: string, pages: number[], language: OcrLanguage) {
  const renders = new Map<number, string>();
  const doc = await loadEngineDocument(new Uint8Array(readFileSync(path)));
  try {
    const words = await recognizePages({
      doc,
      pages,
      language,
      signal: new AbortController().signal,
      render: popplerRenderer(path, renders),
      engine: nodeEngine,
    });
    const layer = await writeTextLayer(new Uint8Array(readFileSync(path)), words, fontFiles);
    const out = scratch("ocr.pdf");
    writeFileSync(out, layer.bytes);
    return { out, renders, layer, words };
  } finally {
    await doc.loadingTask.destroy();
  }
}

const scaled = (w: Box, dpi: number): Box => ({ ...w, x0: (w.x0 * 72) / dpi, y0: (w.y0 * 72) / dpi, x1: (w.x1 * 72) / dpi, y1: (w.y1 * 72) / dpi });

/** Share of tesseract's words that a word of ours covers at IoU 0.7 or more, in points. */
function boxAgreement(render: string, language: OcrLanguage, pdf: string, page: number, dpi: number) {
  const native = tesseractWords(render, language);
  const ours = popplerWords(pdf, page);
  const scores = native.words.map((w) => Math.max(0, ...ours.map((o) => iou(o, scaled(w, dpi)))));
  return { native, ours, share: scores.filter((s) => s >= 0.7).length / Math.max(1, scores.length), scores };
}

describe("OCR of a Vietnamese and English scan", () => {
  it("gives text as good as native tesseract, over the words, without changing the page", async () => {
    const source = scratch("vi.pdf");
    writeFileSync(source, await textPdf(VIETNAMESE));
    const scan = scanOf(source);
    const { out, renders } = await ocrFile(scan, [1], "vie+eng");
    const truth = VIETNAMESE.join("\n");
    const ours = textOf(out);
    const { native, share } = boxAgreement(renders.get(1)!, "vie+eng", out, 1, 300);
    expect(characterErrorRate(ours, truth)).toBeLessThanOrEqual(characterErrorRate(native.text, truth) + 1);
    expect(share).toBeGreaterThanOrEqual(0.9);
    expect(ours).toContain("Tiếng Việt");
    expect(qpdfCheck(out).status).toBe(0);
    expect(Buffer.compare(popplerPgm(out, 1), popplerPgm(scan, 1))).toBe(0);
  }, 120_000);

  it("places words on turned pages with an offset crop box", async () => {
    const source = scratch("vi.pdf");
    writeFileSync(source, await textPdf(VIETNAMESE));
    // The picture lies on its side in a landscape page that /Rotate 90 shows upright.
    const png = scratch("page");
    execFileSync("pdftoppm", ["-r", "300", "-gray", "-png", "-singlefile", source, png]);
    const doc = await PDFDocument.create();
    const image = await doc.embedPng(readFileSync(`${png}.png`));
    const page = doc.addPage([842, 595]);
    page.drawImage(image, { x: 842, y: 0, width: 595, height: 842, rotate: degrees(90) });
    page.setCropBox(20, 30, 780, 540);
    page.setRotation(degrees(90));
    const turned = scratch("turned.pdf");
    writeFileSync(turned, await doc.save());
    const { out, renders } = await ocrFile(turned, [1], "vie+eng");
    const { share } = boxAgreement(renders.get(1)!, "vie+eng", out, 1, 300);
    expect(share).toBeGreaterThanOrEqual(0.9);
  }, 120_000);

  it("reads a scanned corpus file, its words placed where native tesseract finds them", async () => {
    // A Russian form read with the English model: the two engines' versions disagree on much of
    // the text, so the boxes are compared where both read the same word.
    const file = join(corpusDir, "pdfjs-issue7229.pdf");
    const { out, renders } = await ocrFile(file, [1], "eng");
    const native = tesseractWords(renders.get(1)!, "eng").words.map((w) => scaled(w, 300));
    const ours = popplerWords(out, 1);
    const agreed = native.flatMap((n) => {
      const same = ours.filter((o) => o.text === n.text);
      return same.length ? [Math.max(...same.map((o) => iou(o, n)))] : [];
    });
    // Measured here: 75 % of the words read alike; of those 72 % at IoU 0.7 and 93 % at 0.5.
    expect(agreed.length).toBeGreaterThan(native.length * 0.6);
    expect(agreed.filter((s) => s >= 0.7).length / agreed.length).toBeGreaterThanOrEqual(0.65);
    expect(agreed.filter((s) => s >= 0.5).length / agreed.length).toBeGreaterThanOrEqual(0.9);
    expect(Buffer.compare(popplerPgm(out, 1), popplerPgm(file, 1))).toBe(0);
  }, 180_000);
});
