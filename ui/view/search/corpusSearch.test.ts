// Search over real books finds, page by page, what poppler's pdftotext finds on the visible page.
// Where the two read a page differently for a known reason (a heading set with letter spacing,
// which pdftotext closes up), the page must instead agree with pdf.js's own find controller.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import * as pdfjs from "pdfjs-dist";
import type { EngineDocument } from "../../document/pdfEngine";
import { corpusDir } from "../../testing/corpus";
import { requireTools } from "../../testing/externalPdfTools";
import { visiblePageTexts } from "../../testing/visibleText";
import { ExtractionSchedule } from "./extractionSchedule";
import { listMatches } from "./listMatches";
import { forgetPageTexts, pageTextKnown, pageTextsFull, readPageText, setTextBudget } from "./pageTextCache";

const engineFiles = fileURLToPath(new URL("../../node_modules/pdfjs-dist/", import.meta.url));

function load(file: string): Promise<EngineDocument> {
  const data = new Uint8Array(readFileSync(join(corpusDir, file)));
  return pdfjs.getDocument({ data, cMapUrl: join(engineFiles, "cmaps/"), cMapPacked: true, standardFontDataUrl: join(engineFiles, "standard_fonts/"), verbosity: 0 }).promise;
}

/** Case-insensitive, not whole words, white space between the words of a phrase: the counting rule of a plain search. */
function occurrences(text: string, query: string): number {
  const source = query.split(" ").map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\\s+");
  return text.normalize("NFC").match(new RegExp(source, "giu"))?.length ?? 0;
}

async function ourCounts(doc: EngineDocument, query: string): Promise<number[]> {
  const hits = await listMatches(doc, query, { matchCase: false, wholeWords: false }, { cancelled: false }, { yieldNow: async () => {} });
  const counts = new Array<number>(doc.numPages).fill(0);
  for (const hit of hits) counts[hit.pageNumber - 1]++;
  return counts;
}

// pdf.js's viewer module reads a few browser globals when it loads; the find controller needs none.
async function findControllerCounts(doc: EngineDocument, query: string): Promise<number[]> {
  const g = globalThis as Record<string, unknown>;
  g.pdfjsLib = pdfjs;
  g.window ??= { requestAnimationFrame: () => 0, addEventListener() {}, matchMedia: () => ({ matches: false, addEventListener() {} }) };
  g.document ??= { documentElement: { style: {} }, createElement: () => ({ style: {}, classList: { add() {} } }), addEventListener() {} };
  const { EventBus, PDFFindController } = await import("pdfjs-dist/legacy/web/pdf_viewer.mjs");
  const eventBus = new EventBus();
  const linkService = { page: 1, pagesCount: doc.numPages };
  const controller = new PDFFindController({ linkService: linkService as never, eventBus, updateMatchesCountOnProgress: false });
  controller.setDocument(doc);
  await new Promise<void>((resolve) => {
    eventBus.on("updatefindmatchescount", () => resolve());
    eventBus.dispatch("find", { source: null, type: "", query, caseSensitive: false, entireWord: false, highlightAll: true, findPrevious: false, matchDiacritics: false });
  });
  return Array.from({ length: doc.numPages }, (_, i) => controller.pageMatches?.[i]?.length ?? 0);
}

const BOOKS: [string, string[]][] = [
  // Hyphenated line ends, ligatures, footnote marks, printer's marks outside the crop box.
  ["pdfjs-freeculture.pdf", ["culture", "property", "copyright", "free culture", "the", "in"]],
  ["pdfjs-tracemonkey.pdf", ["trace", "loop", "type", "the"]],
  // German with umlauts, set by pdfLaTeX.
  ["pysf-GeoTopo-komprimiert.pdf", ["Raum", "Abbildung", "für", "topolog"]],
  ["poppler-russian.pdf", ["редакт", "простой"]],
  ["pdfjs-vertical.pdf", ["日本語"]],
];

describe("search over the corpus books", () => {
  beforeAll(() => requireTools("pdftotext", "pdfinfo"));

  it.each(BOOKS)("%s: every page has poppler's count, or pdf.js's where they read it differently", async (file, queries) => {
    const doc = await load(file);
    const visible = visiblePageTexts(join(corpusDir, file));
    expect(visible.length).toBe(doc.numPages);
    try {
      for (const query of queries) {
        const ours = await ourCounts(doc, query);
        const poppler = visible.map((text) => occurrences(text, query));
        expect(poppler.reduce((a, b) => a + b), `"${query}" occurs in ${file}`).toBeGreaterThan(0);
        const differing = ours.flatMap((n, i) => (n === poppler[i] ? [] : [i]));
        if (differing.length === 0) continue;
        const pdfjsCounts = await findControllerCounts(doc, query);
        const page = (i: number) => ({ page: i + 1, ours: ours[i], poppler: poppler[i], pdfjs: pdfjsCounts[i] });
        expect(differing.map(page), `"${query}" in ${file}`).toEqual(differing.map((i) => ({ ...page(i), ours: pdfjsCounts[i] })));
      }
    } finally {
      await doc.loadingTask.destroy();
    }
  }, 120_000);
});

describe("a search while page texts are read in the background", () => {
  beforeAll(() => requireTools("pdftotext", "pdfinfo"));

  /** Reads `doc`'s pages in the background as the app does, with nothing else holding it back. */
  function extractInBackground(doc: EngineDocument, onRead: (page: number) => void) {
    const schedule = new ExtractionSchedule<EngineDocument>({
      now: () => performance.now(),
      after: (ms, run) => {
        const t = setTimeout(run, ms);
        return () => clearTimeout(t);
      },
      soon: (run) => {
        const t = setImmediate(run);
        return () => clearImmediate(t);
      },
      rendersBusy: () => false,
      searching: () => false,
      nextPage: (d) => {
        if (pageTextsFull(d)) return null;
        for (let n = 1; n <= d.numPages; n++) if (!pageTextKnown(d, n)) return n;
        return null;
      },
      readPage: async (d, n) => {
        await readPageText(d, n);
        onRead(n);
      },
    });
    schedule.follow(doc);
    return schedule;
  }

  it("finds what a cold search finds, page by page as poppler counts, with texts dropped under a small budget", async () => {
    const file = "pdfjs-freeculture.pdf";
    const visible = visiblePageTexts(join(corpusDir, file));
    const [cold, warm] = [await load(file), await load(file)];
    const before = setTextBudget(600_000);
    try {
      for (const query of ["culture", "copyright"]) {
        // Poppler's count, or pdf.js's own on the pages the two read differently.
        const poppler = visible.map((text) => occurrences(text, query));
        const pdfjsCounts = await findControllerCounts(cold, query);
        const coldCounts = await ourCounts(cold, query);
        const expected = poppler.map((n, i) => (n === coldCounts[i] ? n : pdfjsCounts[i]));
        expect(coldCounts).toEqual(expected);

        forgetPageTexts(warm);
        let reached!: () => void;
        const midway = new Promise<void>((resolve) => (reached = resolve));
        const schedule = extractInBackground(warm, (n) => n >= warm.numPages / 4 && reached());
        await midway;
        // The search starts with a quarter of the pages read while the rest go on being read; the
        // first document's search of the first word is a cold one.
        const options = { matchCase: false, wholeWords: false };
        const [coldHits, warmHits] = [
          await listMatches(cold, query, options, { cancelled: false }, { yieldNow: async () => {} }),
          await listMatches(warm, query, options, { cancelled: false }, { yieldNow: async () => {} }),
        ];
        schedule.follow(null);
        expect(warmHits).toEqual(coldHits);
        expect(warmHits.length, `"${query}" in ${file}`).toBe(expected.reduce((a, b) => a + b));
      }
    } finally {
      setTextBudget(before);
      forgetPageTexts(cold);
      forgetPageTexts(warm);
      await cold.loadingTask.destroy();
      await warm.loadingTask.destroy();
    }
  }, 120_000);
});
