// Opening damaged files with the real engine: whatever poppler renders opens, every page paints,
// and a file that needed the tolerant parser says so.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import * as pdfjs from "pdfjs-dist";
import { repairTexts } from "../i18n";
import { corpusDir } from "../testing/corpus";
import { basePdf, damagedFixtures } from "../testing/damagedFixtures";
import { requireTools, runTool, scratchDir, writeScratch } from "../testing/externalPdfTools";
import { closeDocument, openFromFile } from "./documents";
import { documentStore } from "./documentStore";
import { toastStore } from "./toasts";

const dir = scratchDir();
const fixtures = damagedFixtures(dir);
// Damaged files of the shared corpus, made by others.
const corpusFiles = ["qpdf-bad2.pdf", "qpdf-bad3.pdf", "qpdf-append-xref-loop.pdf", "pdfjs-xref_command_missing.pdf", "pdfjs-helloworld-bad.pdf", "pdfjs-bug1980958.pdf", "pdfjs-REDHAT-1531897-0.pdf"];
let truth: string[];

beforeAll(() => {
  requireTools("pdftoppm", "pdftotext", "fix-qdf");
  truth = runTool("pdftotext", ["-q", basePdf(dir), "-"]).stdout.split("\f").slice(0, -1).map((t) => t.trim());
});

afterEach(() => {
  for (const d of documentStore.get().documents) closeDocument(d.id);
  toastStore.set(() => []);
});

/** How many pages pdftoppm renders; 0 when it renders none. */
function popplerRenders(path: string): number {
  const out = scratchDir();
  const r = runTool("pdftoppm", ["-r", "8", "-png", path, join(out, "page")]);
  return r.status === 0 ? readdirSync(out).filter((f) => f.endsWith(".png")).length : 0;
}

/** The engine's own page count for the bytes, without our repair; 0 when it refuses them. */
async function engineAlone(bytes: Uint8Array): Promise<number> {
  try {
    const doc = await pdfjs.getDocument({ data: bytes.slice(), verbosity: 0 }).promise;
    const pages = doc.numPages;
    await doc.loadingTask.destroy();
    return pages;
  } catch {
    return 0;
  }
}

/** Opens the bytes the way a dropped file opens; each page's drawing and text, or null when nothing opened. */
async function openAndRead(name: string, bytes: Uint8Array) {
  await openFromFile({ name, arrayBuffer: async () => bytes.slice().buffer });
  const record = documentStore.get().documents.find((d) => d.name === name);
  if (!record) return null;
  const pages: string[] = [];
  for (let n = 1; n <= record.pdfDoc.numPages; n++) {
    const page = await record.pdfDoc.getPage(n);
    // Drawing a page builds its operator list; a page the engine cannot read rejects here.
    await page.getOperatorList();
    pages.push((await page.getTextContent()).items.map((i) => ("str" in i ? i.str : "")).join("").trim());
  }
  const noticed = toastStore.get().some((t) => t.text === repairTexts().repaired);
  return { pages, noticed };
}

describe("opening damaged files", () => {
  it.each(fixtures.map((f) => [f.name, f] as const))("%s", async (name, fixture) => {
    const path = writeScratch(dir, "fixture.pdf", fixture.bytes);
    const rendered = popplerRenders(path);
    const alone = await engineAlone(fixture.bytes);
    const opened = await openAndRead(`${name}.pdf`, fixture.bytes);
    // Every damage here leaves pages a reader can show, though poppler gives up on some.
    expect(opened).not.toBeNull();
    expect(opened!.pages.length).toBeGreaterThanOrEqual(rendered);
    expect(opened!.pages).toEqual(truth.map((text, i) => (fixture.lost.includes(i) ? "" : text)));
    // The notice comes exactly when the engine alone refused the file or showed fewer pages.
    expect(opened!.noticed).toBe(alone < opened!.pages.length);
  }, 30_000);

  it.each(corpusFiles)("%s opens wherever poppler renders it", async (file) => {
    const path = join(corpusDir, file);
    const rendered = popplerRenders(path);
    const opened = await openAndRead(file, new Uint8Array(readFileSync(path)));
    if (rendered > 0) expect(opened?.pages.length).toBeGreaterThanOrEqual(rendered);
  }, 30_000);
});
