// The text layer judged by poppler, qpdf and the PDF engine: what copy and search read back, a
// second run replacing the first, protected documents, and pages that changed meanwhile.
import { readFileSync, writeFileSync } from "node:fs";
import { degrees, PDFDocument, PDFName, PDFString } from "@cantoo/pdf-lib";
import { describe, expect, it, vi } from "vitest";
import { runTransformSecurely } from "../../document/documentSecurity";
import { loadEngineDocument } from "../../document/pdfEngine";
import { qpdf, runTool, textOf } from "../../testing/externalPdfTools";
import { fontFiles, scratch } from "../../testing/ocrFixtures";
import { useRealSecurity } from "../../testing/securityWrapper";
import type { Recognizer } from "./ocrEngine";
import type { PlacedWord } from "./placeWords";
import { pageHasText, recognizePages } from "./recognizePages";
import { writeTextLayer, type PageWords } from "./textLayer";

await useRealSecurity();

/**
 * Words of one line at 12 pt from x = 72 on baseline y, each 6 pt per character with 4 pt gaps,
 * the baseline climbing `slope` points per point.
 */
function line(texts: string[], y: number, slope = 0): PlacedWord[] {
  const [c, s] = [1 / Math.hypot(1, slope), slope / Math.hypot(1, slope)];
  let along = 0;
  return texts.map((text, i) => {
    const w = 6 * Array.from(text).length;
    const word = { text, x: 72 + along * c, y: y + along * s, ux: w * c, uy: w * s, vx: -12 * s, vy: 12 * c, gap: i < texts.length - 1 ? { x: 4 * c, y: 4 * s } : null };
    along += w + 4;
    return word;
  });
}

async function blank(pages = 1): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([595, 842]);
  return doc.save();
}

const file = (bytes: Uint8Array) => {
  const path = scratch("layer.pdf");
  writeFileSync(path, bytes);
  return path;
};

/** The engine's text as the page view lays it out for copying: its line ends become line feeds. */
async function engineText(bytes: Uint8Array, page = 1): Promise<string> {
  const doc = await loadEngineDocument(bytes);
  try {
    const content = await (await doc.getPage(page)).getTextContent();
    return content.items.map((item) => ("str" in item ? item.str + (item.hasEOL ? "\n" : "") : "")).join("");
  } finally {
    await doc.loadingTask.destroy();
  }
}

describe("the text layer", () => {
  // The engine reads a turned line's words back to its line with their own scales, so a line
  // whose words were stretched each to its box came apart into one line per word.
  it.each([
    ["a level line", 0],
    ["a line climbing 0.05", 0.05],
    ["a line falling 0.1", -0.1],
  ])("reads %s back as the words with single blanks, in the engine and in poppler", async (_, slope) => {
    const words = [...line(["Hà", "Nội", "là", "thủ", "đô,", "Việt", "Nam"], 600, slope), ...line(["dòng", "hai"], 582, slope)];
    const { bytes, words: count } = await writeTextLayer(await blank(), [{ page: 1, words }], fontFiles);
    expect(count).toBe(9);
    // poppler makes lines of level text only.
    if (slope === 0) expect(textOf(file(bytes)).trim()).toBe("Hà Nội là thủ đô, Việt Nam\ndòng hai");
    expect((await engineText(bytes)).replace(/\s+$/, "")).toBe("Hà Nội là thủ đô, Việt Nam\ndòng hai");
  });

  it("keeps only the characters the font has, and leaves out a word with none", async () => {
    const { bytes, words } = await writeTextLayer(await blank(), [{ page: 1, words: line(["漢a", "漢字", "b"], 700) }], fontFiles);
    expect(words).toBe(2);
    expect(textOf(file(bytes)).split(/\s+/).filter(Boolean)).toEqual(["a", "b"]);
  });

  it("replaces the layer of an earlier run instead of stacking another", async () => {
    const once = await writeTextLayer(await blank(2), [{ page: 2, words: line(["first"], 700) }], fontFiles);
    const twice = await writeTextLayer(once.bytes, [{ page: 2, words: line(["second"], 700) }], fontFiles);
    const path = file(twice.bytes);
    expect(textOf(path).trim()).toBe("second");
    const qdf = qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout;
    expect(qdf.match(/\/NivraMark \/Ocr/g)).toHaveLength(2);
    expect(qdf.match(/\/NvOcr-\d+ /g)).toHaveLength(2); // the resource entry and its Tf
    expect(runTool("qpdf", ["--check", path]).status).toBe(0);
  });

  it("goes through the security wrapper on a protected document", async () => {
    const plain = file(await blank());
    const encrypted = scratch("aes.pdf");
    qpdf(["--encrypt", "u", "o", "256", "--", plain, encrypted]);
    const out = await runTransformSecurely(new Uint8Array(readFileSync(encrypted)), "u", async (bytes) => (await writeTextLayer(bytes, [{ page: 1, words: line(["khoá"], 700) }], fontFiles)).bytes);
    const path = file(out);
    expect(qpdf(["--show-encryption", "--password=u", path]).stdout).toMatch(/R = 6/);
    expect(textOf(path, "u").trim()).toBe("khoá");
  });

  it("lands on bytes edited meanwhile, but refuses pages that moved or changed shape", async () => {
    const recognized: PageWords = { page: 1, words: line(["kept"], 700), geometry: { box: [0, 0, 595, 842], rotation: 0 } };
    const edited = await PDFDocument.load(await blank());
    edited.setTitle("Edited meanwhile");
    const onEdited = await writeTextLayer(await edited.save(), [recognized], fontFiles);
    expect(textOf(file(onEdited.bytes)).trim()).toBe("kept");

    const turned = await PDFDocument.load(await blank());
    turned.getPage(0).setRotation(degrees(90));
    await expect(writeTextLayer(await turned.save(), [recognized], fontFiles)).rejects.toThrow("OCR_CHANGED");
    await expect(writeTextLayer(await blank(), [{ ...recognized, page: 2 }], fontFiles)).rejects.toThrow("OCR_CHANGED");
  });
});

describe("deciding which pages to recognize", () => {
  it("counts a page's own text, but not text in artifacts such as a Bates number", async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont("Helvetica");
    const fontDict = doc.context.obj({ F1: font.ref });
    const page = (content: string) => {
      const p = doc.addPage([595, 842]);
      p.node.set(PDFName.of("Resources"), doc.context.obj({ Font: fontDict }));
      p.node.set(PDFName.of("Contents"), doc.context.register(doc.context.flateStream(content)));
    };
    const show = (s: string) => `BT /F1 10 Tf 40 20 Td ${PDFString.of(s).toString()} Tj ET`;
    page(`/Artifact <</Type /Pagination /Subtype /Footer>> BDC\n${show("NIVRA000001")}\nEMC`);
    page(show("Body text"));
    page(show("   "));
    const engine = await loadEngineDocument(await doc.save());
    try {
      expect(await Promise.all([1, 2, 3].map((n) => pageHasText(engine, n)))).toEqual([false, true, false]);
    } finally {
      await engine.loadingTask.destroy();
    }
  });
});

describe("a recognition run", () => {
  const never = <T,>() => new Promise<T>(() => undefined);

  it("shares the pages between two workers and keeps them in page order", async () => {
    const engine = await loadEngineDocument(await blank(3));
    const made: { read: number; terminate: ReturnType<typeof vi.fn> }[] = [];
    const results = await recognizePages({
      doc: engine,
      pages: [1, 2, 3],
      language: "eng",
      workers: 2,
      signal: new AbortController().signal,
      render: async (page) => new Uint8Array([page.pageNumber]),
      engine: async () => {
        const worker = { read: 0, terminate: vi.fn(async () => undefined) };
        made.push(worker);
        return {
          terminate: worker.terminate,
          recognize: async (picture) => {
            worker.read++;
            const word = { text: `p${picture[0]}`, confidence: 90, bbox: { x0: 100, y0: 100, x1: 200, y1: 140 } };
            return [{ paragraphs: [{ lines: [{ bbox: word.bbox, words: [word] }] }] }];
          },
        };
      },
    });
    expect(results.map((r) => [r.page, r.words[0].text])).toEqual([[1, "p1"], [2, "p2"], [3, "p3"]]);
    expect(made.map((w) => w.read).sort()).toEqual([1, 2]);
    for (const w of made) expect(w.terminate).toHaveBeenCalledOnce();
    await engine.loadingTask.destroy();
  });

  it("ends a worker that arrives after the run was cancelled", async () => {
    const engine = await loadEngineDocument(await blank());
    const terminate = vi.fn(async () => undefined);
    let arrive!: (r: Recognizer) => void;
    const controller = new AbortController();
    const run = recognizePages({
      doc: engine,
      pages: [1],
      language: "eng",
      signal: controller.signal,
      render: never,
      engine: () => new Promise((resolve) => (arrive = resolve)),
    });
    controller.abort();
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
    arrive({ recognize: never, terminate });
    await vi.waitFor(() => expect(terminate).toHaveBeenCalledOnce());
    await engine.loadingTask.destroy();
  });

  it("terminates the worker while a page is being read, and reports progress up to then", async () => {
    const engine = await loadEngineDocument(await blank(2));
    const terminate = vi.fn(async () => undefined);
    const controller = new AbortController();
    const progress: unknown[] = [];
    let reading!: () => void;
    const started = new Promise<void>((resolve) => (reading = resolve));
    const run = recognizePages({
      doc: engine,
      pages: [2],
      language: "vie",
      signal: controller.signal,
      render: async () => new Uint8Array(1),
      onProgress: (p) => progress.push(p),
      engine: async () => ({
        recognize: () => {
          reading();
          return never();
        },
        terminate,
      }),
    });
    await started;
    controller.abort();
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
    expect(terminate).toHaveBeenCalledOnce();
    expect(progress).toEqual([{ stage: "loading" }, { stage: "recognizing", page: 2, index: 1, count: 1, fraction: 0 }]);
    await engine.loadingTask.destroy();
  });
});
