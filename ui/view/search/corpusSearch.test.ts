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
import { listMatches } from "./listMatches";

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
