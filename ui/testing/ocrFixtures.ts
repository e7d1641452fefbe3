// Scans made at test time and the independent judges of recognized text: native tesseract with
// the same Debian models, poppler's pdftotext and pdftoppm, img2pdf. Nothing in the app imports it.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import fontkit from "@cantoo/fontkit";
import { PDFDocument } from "@cantoo/pdf-lib";
import { createRecognizer, type OcrLanguage, type Recognizer } from "../convert/ocr/ocrEngine";
import type { PictureRenderer } from "../convert/ocr/recognizePages";
import { runTool, scratchDir } from "./externalPdfTools";

export const FONT_DIR = join(__dirname, "../../assets/fonts");
export const fontFiles = async () => ({
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Bold.ttf"))),
});
const TESSDATA = process.env.NIVRA_TESSDATA ?? "/usr/share/tesseract-ocr/5/tessdata";

export function requireOcrTools(): void {
  for (const [tool, arg] of [["tesseract", "--version"], ["img2pdf", "--version"], ["pdftoppm", "-v"], ["pdftotext", "-v"]]) {
    try {
      execFileSync(tool, [arg], { stdio: "ignore" });
    } catch {
      throw new Error(`${tool} is required by the OCR tests (scripts/setup-deps.sh --test)`);
    }
  }
}

const dir = scratchDir();
let seq = 0;
export const scratch = (name: string) => join(dir, `${seq++}-${name}`);

/** The language data as the app ships it: Debian's models, gzipped, in a folder of their own. */
function languageFolder(): string {
  const folder = join(dir, "lang");
  if (!existsSync(folder)) {
    mkdirSync(folder);
    for (const lang of ["eng", "vie"]) {
      writeFileSync(join(folder, `${lang}.traineddata.gz`), gzipSync(readFileSync(join(TESSDATA, `${lang}.traineddata`))));
    }
  }
  return folder;
}

/** The app's engine in Node: the same package, the LSTM-only core and the same gzipped models. */
export function nodeEngine(language: OcrLanguage, onProgress?: Parameters<typeof createRecognizer>[1]): Promise<Recognizer> {
  return createRecognizer(language, onProgress, { corePath: join(__dirname, "../node_modules/tesseract.js-core"), langPath: languageFolder() });
}

/** A page of text set in NotoSans at 14 pt, one line each, on A4. */
export async function textPdf(lines: readonly string[], options: { size?: number } = {}): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.registerFontkit(fontkit);
  const font = await doc.embedFont((await fontFiles()).regular, { subset: true, features: { ccmp: false } });
  const page = doc.addPage([595.28, 841.89]);
  const size = options.size ?? 14;
  lines.forEach((line, i) => page.drawText(line, { x: 60, y: 780 - i * size * 1.8, size, font }));
  return doc.save();
}

/** An image-only copy: every page rendered at 300 dpi and wrapped by img2pdf. */
export function scanOf(pdfPath: string): string {
  const prefix = scratch("scan");
  execFileSync("pdftoppm", ["-r", "300", "-gray", "-png", pdfPath, prefix]);
  const pages = runTool("sh", ["-c", `ls ${prefix}*.png`]).stdout.trim().split("\n");
  const out = `${prefix}.pdf`;
  execFileSync("img2pdf", ["--imgsize", "300dpi", "-o", out, ...pages]);
  return out;
}

/** poppler's render of one page as grey PGM: what the engine and native tesseract both read. */
export function popplerPgm(pdfPath: string, page: number, dpi = 300): Uint8Array {
  const prefix = scratch("page");
  execFileSync("pdftoppm", ["-gray", "-r", String(dpi), "-f", String(page), "-l", String(page), "-singlefile", pdfPath, prefix]);
  return new Uint8Array(readFileSync(`${prefix}.pgm`));
}

/** Renders through poppler instead of a canvas, at the viewport's resolution. */
export function popplerRenderer(pdfPath: string, renders?: Map<number, string>): PictureRenderer {
  return async (page, viewport) => {
    const pgm = popplerPgm(pdfPath, page.pageNumber, viewport.scale * 72);
    if (renders) {
      const path = scratch(`render-${page.pageNumber}.pgm`);
      writeFileSync(path, pgm);
      renders.set(page.pageNumber, path);
    }
    return pgm;
  };
}

export interface Box {
  readonly text: string;
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

/** Native tesseract's words (level 5 of its TSV) in picture pixels, told the render's resolution. */
export function tesseractWords(picture: string, language: OcrLanguage, dpi = 300): { words: Box[]; text: string } {
  const env = { ...process.env, OMP_THREAD_LIMIT: "1" };
  const tsv = execFileSync("tesseract", [picture, "-", "--dpi", String(dpi), "--oem", "1", "-l", language, "tsv"], { encoding: "utf8", env, stdio: ["ignore", "pipe", "ignore"] });
  const words: Box[] = [];
  for (const row of tsv.split("\n").slice(1)) {
    const f = row.split("\t");
    if (f.length < 12 || f[0] !== "5" || Number(f[10]) <= 15 || f[11].trim() === "") continue;
    const [l, t, w, h] = f.slice(6, 10).map(Number);
    words.push({ text: f[11].normalize("NFC").trim(), x0: l, y0: t, x1: l + w, y1: t + h });
  }
  const text = execFileSync("tesseract", [picture, "-", "--dpi", String(dpi), "--oem", "1", "-l", language], { encoding: "utf8", env, stdio: ["ignore", "pipe", "ignore"] });
  return { words, text };
}

/** pdftotext's words of one page, in points from the top left of the page as displayed. */
export function popplerWords(pdfPath: string, page: number): Box[] {
  const html = runTool("pdftotext", ["-cropbox", "-bbox", "-f", String(page), "-l", String(page), pdfPath, "-"]).stdout;
  const words: Box[] = [];
  const unescape = (s: string) => s.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, "&");
  for (const m of html.matchAll(/<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<\/word>/g)) {
    words.push({ text: unescape(m[5]), x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]) });
  }
  return words;
}

export function iou(a: Box, b: Box): number {
  const w = Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0);
  const h = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
  if (w <= 0 || h <= 0) return 0;
  const inter = w * h;
  return inter / ((a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter);
}

/** Levenshtein distance over code points. */
export function editDistance(a: string, b: string): number {
  const x = Array.from(a);
  const y = Array.from(b);
  let prev = Array.from({ length: y.length + 1 }, (_, j) => j);
  for (let i = 1; i <= x.length; i++) {
    const row = [i];
    for (let j = 1; j <= y.length; j++) row[j] = Math.min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (x[i - 1] === y[j - 1] ? 0 : 1));
    prev = row;
  }
  return prev[y.length];
}

/** Character error rate in percent, white space folded to single blanks. */
export function characterErrorRate(recognized: string, truth: string): number {
  const fold = (s: string) => s.normalize("NFC").replace(/\s+/g, " ").trim();
  return (100 * editDistance(fold(recognized), fold(truth))) / Math.max(1, Array.from(fold(truth)).length);
}
