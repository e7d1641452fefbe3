// Page marks judged by poppler and qpdf: where the text lands on the page as displayed, what the
// codes print, and that removal takes away exactly the marks.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { degrees, PDFArray, PDFDict, PDFDocument, PDFName, PDFRawStream, PDFRef, decodePDFRawStream } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { qpdf, qpdfCheck, requireTools, runTool, scratchDir, textOf, writeScratch } from "../../testing/externalPdfTools";
import { taggedLibreOfficeFixture } from "../../testing/pageFixtures";
import { readOperators } from "./contentTokens";
import { addHeaderFooter, addWatermark, countMarks, foreignKind, removeMarks, type HeaderFooterOptions, type WatermarkOptions } from "./markOps";

requireTools("qpdf", "pdftotext", "pdftoppm");
const FONT_DIR = join(__dirname, "../../../assets/fonts");
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Bold.ttf"))),
});
const dir = scratchDir();
let seq = 0;
const file = (bytes: Uint8Array) => writeScratch(dir, `marks-${seq++}.pdf`, bytes);
const corpus = (name: string) => new Uint8Array(readFileSync(join(corpusDir, name)));

function expectClean(path: string): void {
  const check = qpdfCheck(path);
  expect(check.stdout + check.stderr).not.toMatch(/WARNING/);
  expect(check.status).toBe(0);
}

const pageTexts = (path: string) => textOf(path).split("\f").slice(0, -1);

const footer = (pages: number[], patch: Partial<HeaderFooterOptions> = {}): HeaderFooterOptions => ({
  kind: "HeaderFooter",
  slots: { fc: "Page <<page>> of <<pages>>" },
  fontSize: 10,
  color: [0, 0, 0],
  marginY: 24,
  marginX: 36,
  startNumber: 1,
  pages,
  fileName: "report",
  date: "14/12/2026",
  ...patch,
});

const watermark = (pages: number[], patch: Partial<WatermarkOptions> = {}): WatermarkOptions => ({
  type: "text",
  text: "CONFIDENTIAL",
  fontSize: 60,
  bold: true,
  color: [0.827, 0.184, 0.184],
  imageScale: 0.5,
  opacity: 0.3,
  rotation: 45,
  position: "mc",
  behind: false,
  pages,
  ...patch,
});

interface Word {
  text: string;
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}

/**
 * Words with their boxes on each page as displayed (poppler's -bbox output); poppler gives the
 * unturned page size, so a quarter-turned page has its sides swapped here.
 */
function wordsByPage(path: string): { width: number; height: number; words: Word[] }[] {
  const html = runTool("pdftotext", ["-bbox", "-cropbox", path, "-"]).stdout;
  const info = runTool("pdfinfo", ["-f", "1", "-l", "9999", path]).stdout;
  const turned = [...info.matchAll(/^Page\s+\d+ rot:\s+(\d+)/gm)].map((m) => Number(m[1]) % 180 === 90);
  return [...html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)].map((m, i) => ({
    width: Number(m[turned[i] ? 2 : 1]),
    height: Number(m[turned[i] ? 1 : 2]),
    words: [...m[3].matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((w) => ({
      xMin: Number(w[1]),
      yMin: Number(w[2]),
      xMax: Number(w[3]),
      yMax: Number(w[4]),
      text: w[5],
    })),
  }));
}

/** The first four pages cropped off-centre and turned by 0, 90, 180 and 270 degrees. */
async function croppedAndTurned(bytes: Uint8Array): Promise<Uint8Array> {
  const doc = await PDFDocument.load(bytes);
  doc.getPages().slice(0, 4).forEach((page, i) => {
    const { x, y, width, height } = page.getMediaBox();
    page.setCropBox(x + 50, y + 80, width - 120, height - 200);
    page.setRotation(degrees(i * 90));
  });
  return doc.save();
}

/** Poppler's greyscale rendering of one page as displayed (crop box, rotation). */
function render(path: string, page: number): { w: number; h: number; px: Uint8Array } {
  const pgm = spawnSync("pdftoppm", ["-cropbox", "-gray", "-r", "36", "-f", String(page), "-l", String(page), path], { maxBuffer: 1 << 26 }).stdout;
  const header = /^P5\s+(\d+)\s+(\d+)\s+\d+\s/.exec(pgm.toString("latin1", 0, 40))!;
  const w = Number(header[1]);
  const h = Number(header[2]);
  return { w, h, px: new Uint8Array(pgm.subarray(header[0].length, header[0].length + w * h)) };
}

/** The box around every dark pixel, or null on a blank page. */
function inkBox(g: { w: number; h: number; px: Uint8Array }) {
  let x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
  for (let y = 0; y < g.h; y++)
    for (let x = 0; x < g.w; x++)
      if (g.px[y * g.w + x] < 128) {
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
  return x1 < 0 ? null : { x0, y0, x1, y1 };
}

describe("placing marks", { timeout: 60_000 }, () => {
  it("renders a footer in the bottom band of each page as displayed, centred, whatever the turn and crop", async () => {
    // Blank pages, so that the footer is the only ink poppler draws.
    const doc = await PDFDocument.create();
    for (let i = 0; i < 4; i++) doc.addPage([600, 800]);
    const path = file(await addHeaderFooter(await croppedAndTurned(await doc.save()), footer([1, 2, 3, 4], { slots: { fc: "FOOTMARK" } }), fonts));
    expectClean(path);
    for (const [page, turn] of [[1, 0], [2, 90], [3, 180], [4, 270]]) {
      const shown = render(path, page);
      // The crop box is 480 x 600 pt; a quarter turn shows it on its side.
      expect(shown.w > shown.h, `page ${page} turned ${turn}`).toBe(turn % 180 === 90);
      const ink = inkBox(shown)!;
      expect(ink, `page ${page}`).not.toBeNull();
      // 24 pt above the bottom edge at 36 dpi is 12 px; the text is under 10 px high.
      expect(ink.y0, `page ${page} top of ink`).toBeGreaterThan(shown.h - 30);
      expect(ink.y1, `page ${page} bottom of ink`).toBeLessThan(shown.h - 6);
      expect(Math.abs((ink.x0 + ink.x1) / 2 - shown.w / 2), `page ${page} centre`).toBeLessThan(2);
    }
  });

  it("puts a footer at the bottom centre of every page as displayed, rotated or cropped", async () => {
    for (const source of [corpus("pdfjs-rotation.pdf"), await croppedAndTurned(corpus("pdfjs-tracemonkey.pdf"))]) {
      const count = (await PDFDocument.load(source)).getPageCount();
      const pages = Array.from({ length: Math.min(count, 4) }, (_, i) => i + 1);
      const path = file(await addHeaderFooter(source, footer(pages, { slots: { fc: "FOOTMARK <<page>>" } }), fonts));
      expectClean(path);
      wordsByPage(path)
        .slice(0, pages.length)
        .forEach((page, i) => {
          const word = page.words.find((w) => w.text === "FOOTMARK");
          expect(word, `page ${i + 1}`).toBeDefined();
          // Baseline 24 pt above the bottom edge, centred across the displayed width.
          expect(page.height - word!.yMax).toBeGreaterThan(20);
          expect(page.height - word!.yMax).toBeLessThan(40);
          const number = page.words.find((w) => w.text === String(i + 1) && w.yMin === word!.yMin)!;
          expect(Math.abs((word!.xMin + number.xMax) / 2 - page.width / 2)).toBeLessThan(3);
        });
    }
  });

  it("prints the codes: start 5 over pages 2 to 4 gives 5/7 to 7/7, Bates pads to at most 15 digits", async () => {
    const source = corpus("pdfjs-tracemonkey.pdf");
    const numbered = file(await addHeaderFooter(source, footer([2, 3, 4], { startNumber: 5, slots: { fr: "<<page>>/<<pages>>", hl: "<<file>> <<date>>" } }), fonts));
    expectClean(numbered);
    const texts = pageTexts(numbered);
    expect(texts[0]).not.toContain("/7");
    [2, 3, 4].forEach((p, i) => {
      expect(texts[p - 1]).toContain(`${5 + i}/7`);
      expect(texts[p - 1]).toContain("report 14/12/2026");
    });
    const bates = file(
      await addHeaderFooter(source, footer([1, 2], { kind: "Bates", slots: { fr: "<<bates>>" }, bates: { prefix: "ACME-", suffix: "-X", digits: 20, start: 42 } }), fonts),
    );
    expect(pageTexts(bates)[1]).toContain("ACME-000000000000043-X");
  });

  it("places a text or image watermark behind or on top, behind becoming the only content of an empty page", async () => {
    const doc = await PDFDocument.create();
    doc.addPage([400, 400]);
    const blank = await doc.save();
    const path = file(await addWatermark(blank, watermark([1], { behind: true, rotation: 0 }), fonts));
    expectClean(path);
    expect(pageTexts(path)[0]).toContain("CONFIDENTIAL");
    const contents = (await PDFDocument.load(readFileSync(path))).getPage(0).node.Contents();
    expect(contents?.toString()).toMatch(/^\[ \d+ 0 R \]$/);
    const png = Uint8Array.from(
      atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="),
      (c) => c.charCodeAt(0),
    );
    const image = file(await addWatermark(corpus("pdfjs-tracemonkey.pdf"), watermark([1, 2], { type: "image", image: { bytes: png, png: true, width: 1, height: 1 } }), fonts));
    expectClean(image);
    expect(runTool("pdfimages", ["-list", "-f", "1", "-l", "2", image]).stdout).toMatch(/image\s+1\s+1/);
  });
});

describe("removing marks", { timeout: 60_000 }, () => {
  it("adds then removes every kind and the text is the original again, with no mark object left", async () => {
    const source = corpus("pdfjs-tracemonkey.pdf");
    const original = file(source);
    let bytes = await addWatermark(source, watermark([1, 2, 3]), fonts);
    bytes = await addHeaderFooter(bytes, footer([1, 2, 3, 4], { slots: { hc: "HEADMARK", fc: "<<page>>" } }), fonts);
    bytes = await addHeaderFooter(bytes, footer([2], { kind: "Bates", slots: { fr: "<<bates>>" }, bates: { prefix: "B", suffix: "", digits: 6, start: 1 } }), fonts);
    expect(await countMarks(bytes)).toEqual({ Watermark: 3, HeaderFooter: 4, Bates: 1 });
    const hf = await removeMarks(bytes, "HeaderFooter");
    expect(hf.pages).toBe(4);
    // The watermark and Bates still stand on top, so the guards stay.
    expect(await countMarks(hf.bytes)).toEqual({ Watermark: 3, HeaderFooter: 0, Bates: 1 });
    const wm = await removeMarks(hf.bytes, "Watermark");
    const last = await removeMarks(wm.bytes, "Bates");
    const path = file(last.bytes);
    expectClean(path);
    expect(textOf(path)).toBe(textOf(original));
    const qdf = qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout;
    expect(qdf).not.toMatch(/NivraMark|NvWm|NvHf|NotoSans/);
  });

  it("cuts only balanced pagination artifacts out of a tagged LibreOffice stream and says what it left", async () => {
    const doc = await PDFDocument.load(taggedLibreOfficeFixture());
    const page = doc.getPage(0);
    const ref = page.node.get(PDFName.of("Contents")) as PDFRef;
    const stream = doc.context.lookup(ref) as PDFRawStream;
    const body = new TextDecoder("latin1").decode(decodePDFRawStream(stream).decode());
    const stamp = "/Artifact <</Type /Pagination /Subtype /Header>> BDC\nBT /Helv 9 Tf 1 0 0 1 40 800 Tm (Foreign header) Tj ET\nEMC\n";
    // The whole stream now starts with a header artifact and ends with an EMC of the body.
    expect(body.trimEnd()).toMatch(/EMC\s*Q$/);
    const helv = doc.context.obj({ Type: "Font", Subtype: "Type1", BaseFont: "Helvetica" });
    page.node.Resources()!.lookup(PDFName.of("Font"), PDFDict).set(PDFName.of("Helv"), helv);
    doc.context.assign(ref, doc.context.flateStream(stamp + body));
    // Page 2 gets one that opens and never closes in its stream.
    const second = doc.getPage(1);
    const open = doc.context.register(doc.context.flateStream("/Artifact <</Subtype /Footer>> BDC\n"));
    second.node.set(PDFName.of("Contents"), doc.context.obj([open, second.node.get(PDFName.of("Contents"))!]));
    const source = await doc.save();
    const before = pageTexts(file(source));
    expect(before[0]).toContain("Foreign header");
    expect(await countMarks(source)).toMatchObject({ HeaderFooter: 2 });
    const result = await removeMarks(source, "HeaderFooter");
    const path = file(result.bytes);
    expectClean(path);
    const after = pageTexts(path);
    expect(after[0]).toBe(before[0].replace(/Foreign header\s*/, ""));
    expect(after[0]).toContain("body text of the first page");
    expect(after[1]).toBe(before[1]);
    expect(result.stuck).toBe(1);
  });

  it("finds and drops another program's watermark stream, and leaves other streams alone", async () => {
    const doc = await PDFDocument.load(corpus("pdfjs-tracemonkey.pdf"));
    const page = doc.getPage(0);
    const foreign = doc.context.register(
      doc.context.flateStream("q /Artifact <</Subtype /Watermark /Type /Pagination>> BDC BT /F1 40 Tf 100 400 Td (DRAFTMARK) Tj ET EMC Q"),
    );
    const old = page.node.get(PDFName.of("Contents"))!;
    page.node.set(PDFName.of("Contents"), doc.context.obj([old, foreign]));
    const source = await doc.save();
    expect(await countMarks(source)).toMatchObject({ Watermark: 1 });
    const result = await removeMarks(source, "Watermark");
    expect(result).toMatchObject({ pages: 1, stuck: 0 });
    const path = file(result.bytes);
    expect(textOf(path)).not.toContain("DRAFTMARK");
    expect(textOf(path)).toBe(textOf(file(corpus("pdfjs-tracemonkey.pdf"))));
    // The emptied stream is gone from the page, not left behind as an empty one.
    const after = await PDFDocument.load(result.bytes);
    expect(after.getPage(0).node.lookup(PDFName.of("Contents"), PDFArray).size()).toBe(1);
  });

  it("takes another program's artifact for a Bates number only when it is pagination that names itself Bates", async () => {
    const cases: [string, string | null][] = [
      ["/Artifact <</Type /Pagination /Subtype /BatesN>> BDC", "Bates"],
      ["/Artifact <</Subtype /Pagination /Type /Bates>> BDC", "Bates"],
      ["/Artifact <</Subtype /BatesN>> BDC", null],
      ["/Artifact <</Type /Pagination>> BDC", null],
      ["/Span <</Type /Pagination /Subtype /BatesN>> BDC", null],
      ["/Artifact <</Subtype /Footer>> BDC", "HeaderFooter"],
      ["/Artifact <</Type /Pagination /Subtype /Watermark>> BDC", "Watermark"],
    ];
    for (const [text, kind] of cases) expect(foreignKind(readOperators(new TextEncoder().encode(text))[0]), text).toBe(kind);

    const doc = await PDFDocument.load(corpus("pdfjs-tracemonkey.pdf"));
    const helv = doc.context.register(doc.context.obj({ Type: "Font", Subtype: "Type1", BaseFont: "Helvetica" }));
    const stamps = [
      "/Artifact <</Type /Pagination /Subtype /BatesN>> BDC BT /NvTestHelv 10 Tf 450 20 Td (BATESMARK001) Tj ET EMC",
      "/Artifact <</Subtype /BatesN>> BDC BT /NvTestHelv 10 Tf 450 20 Td (LOOSEMARK002) Tj ET EMC",
      "/Artifact <</Type /Pagination /Subtype /Footer>> BDC BT /NvTestHelv 10 Tf 450 20 Td (FOOTMARK003) Tj ET EMC",
    ];
    stamps.forEach((stamp, i) => {
      const page = doc.getPage(i);
      page.node.normalize();
      page.node.Resources()!.lookup(PDFName.of("Font"), PDFDict).set(PDFName.of("NvTestHelv"), helv);
      const added = doc.context.register(doc.context.flateStream(stamp));
      page.node.set(PDFName.of("Contents"), doc.context.obj([...page.node.lookup(PDFName.of("Contents"), PDFArray).asArray(), added]));
    });
    const source = await doc.save();
    const before = pageTexts(file(source));
    expect(before.slice(0, 3).map((t, i) => t.includes(["BATESMARK001", "LOOSEMARK002", "FOOTMARK003"][i]))).toEqual([true, true, true]);
    expect(await countMarks(source)).toEqual({ Watermark: 0, HeaderFooter: 1, Bates: 1 });

    const bates = await removeMarks(source, "Bates");
    expect(bates).toMatchObject({ pages: 1, stuck: 0 });
    const after = pageTexts(file(bates.bytes));
    expect(after[0]).toBe(before[0].replace(/BATESMARK001\s*/, ""));
    expect(after.slice(1)).toEqual(before.slice(1));
    // Removing headers and footers leaves the Bates number alone.
    expect(pageTexts(file((await removeMarks(source, "HeaderFooter")).bytes))[0]).toContain("BATESMARK001");
  });

  it("drops the picture another program's mark drew from the page's resources, unless something left still draws it", async () => {
    const build = async (secondPageDraws: boolean) => {
      const doc = await PDFDocument.create();
      const ctx = doc.context;
      const picture = ctx.register(
        ctx.stream(new Uint8Array([0]), { Type: "XObject", Subtype: "Image", Width: 1, Height: 1, ColorSpace: "DeviceGray", BitsPerComponent: 8, Note: "FOREIGNPIC" }),
      );
      const logo = ctx.register(ctx.flateStream("0 0 1 1 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 1, 1], Note: "KEPTLOGO" }));
      const shared = ctx.register(ctx.obj({ XObject: { FWm: picture, Logo: logo } }));
      const pageWith = (content: string) => {
        const page = doc.addPage([400, 400]);
        page.node.set(PDFName.of("Resources"), shared);
        page.node.set(PDFName.of("Contents"), ctx.register(ctx.flateStream(content)));
      };
      pageWith(
        "q 50 0 0 50 10 10 cm /Logo Do Q\n/Artifact <</Type /Pagination /Subtype /Watermark>> BDC q 200 0 0 200 100 100 cm /FWm Do Q q /Logo Do Q EMC",
      );
      if (secondPageDraws) pageWith("q 100 0 0 100 0 0 cm /FWm Do Q");
      return doc.save();
    };
    const xobjectNames = async (bytes: Uint8Array) =>
      (await PDFDocument.load(bytes)).getPages().map((p) => p.node.Resources()!.lookup(PDFName.of("XObject"), PDFDict).keys().map((k) => k.decodeText()).sort());

    const alone = await removeMarks(await build(false), "Watermark");
    expect(alone).toMatchObject({ pages: 1, stuck: 0 });
    const path = file(alone.bytes);
    expectClean(path);
    expect(await xobjectNames(alone.bytes)).toEqual([["Logo"]]);
    const qdf = qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout;
    expect(qdf).not.toContain("FOREIGNPIC");
    expect(qdf).toContain("KEPTLOGO");

    // The second page shares the resources and draws the picture itself: it keeps it.
    const sharing = await removeMarks(await build(true), "Watermark");
    const shared = file(sharing.bytes);
    expectClean(shared);
    expect(await xobjectNames(sharing.bytes)).toEqual([["Logo"], ["FWm", "Logo"]]);
    expect(runTool("pdfimages", ["-list", shared]).stdout).toMatch(/^\s+2\s+\d+\s+image\s+1\s+1\s/m);
    expect(runTool("pdfimages", ["-list", "-f", "1", "-l", "1", shared]).stdout).not.toMatch(/image/);
  });
});
