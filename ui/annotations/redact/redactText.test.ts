// Redaction that keeps the page as text, judged by qpdf and poppler: the hidden word leaves a
// kerned TJ array, a Tj string and a CID-keyed font's string; a picture crossing the area is black
// inside it; a path inside goes. The words outside stay as text where they were, and the page looks
// the same outside the area.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import fontkit from "@cantoo/fontkit";
import { loadImage, createCanvas } from "@napi-rs/canvas";
import { PDFDocument, PDFName, StandardFonts } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { qpdf, requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { nodeRedactDeps } from "../../testing/redactDeps";
import { planTextCuts } from "../../document/pdf/contentCut";
import type { AreaRect } from "../../document/pdf/pagesAsPictures";
import { redactAsPictures } from "./redactPictures";

requireTools("qpdf", "pdftotext", "pdftoppm");
const dir = scratchDir();
const WORD = "SECRET";
const FONT = new Uint8Array(readFileSync(join(__dirname, "../../../assets/fonts/NotoSans-Regular.ttf")));

const countWord = (path: string) => (qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout.match(new RegExp(WORD, "g")) ?? []).length;
const words = (path: string) => runTool("pdftotext", ["-q", path, "-"]).stdout.split(/\s+/).filter(Boolean).sort();

interface WordBox extends AreaRect {
  readonly text: string;
}

/** Word boxes of page 1 in PDF points (bottom-left origin), as poppler finds them. */
function wordBoxes(path: string, pageHeight: number): WordBox[] {
  const html = runTool("pdftotext", ["-q", "-bbox", "-f", "1", "-l", "1", path, "-"]).stdout;
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    text: m[5],
    x1: Number(m[1]),
    y1: pageHeight - Number(m[4]),
    x2: Number(m[3]),
    y2: pageHeight - Number(m[2]),
  }));
}

/** A page with the word in a kerned TJ array, a Tj string and a CID font, a picture and two paths. */
async function fixture(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.registerFontkit(fontkit);
  const page = doc.addPage([612, 792]);
  const helvetica = await doc.embedFont(StandardFonts.Helvetica);
  const noto = await doc.embedFont(FONT, { subset: true });
  // The CID line starts so that the word begins at x = 200, like the others.
  const lead = "Kappa      ";
  page.drawText(`${lead}${WORD}      Lambda`, { x: 200 - noto.widthOfTextAtSize(lead, 14), y: 600, size: 14, font: noto });
  const stripes = new Uint8Array(64 * 16 * 3);
  for (let i = 0; i < 64 * 16; i++) stripes.set((i % 64) % 8 < 4 ? [30, 140, 220] : [250, 200, 40], i * 3);
  const ctx = doc.context;
  const image = ctx.register(ctx.flateStream(stripes, { Type: "XObject", Subtype: "Image", Width: 64, Height: 16, ColorSpace: "DeviceRGB", BitsPerComponent: 8 }));
  const { Font: fonts } = page.node.normalizedEntries();
  fonts.set(PDFName.of("F1"), helvetica.ref);
  page.node.Resources()!.set(PDFName.of("XObject"), ctx.obj({ Stripes: image }));
  const f1 = "F1";
  const content = [
    // "Public" ends near x = 158; the -3000 moves the word to x = 200 and the next one past it.
    `BT /${f1} 14 Tf 1 0 0 1 120 700 Tm [(Public)-3000(${WORD})-3000(words)] TJ ET`,
    `BT /${f1} 14 Tf 1 0 0 1 148.63 650 Tm (Alpha    ${WORD}    Omega) Tj ET`,
    "q 100 0 0 40 230 530 cm /Stripes Do Q",
    "q 0.8 0.1 0.1 rg 205 490 40 20 re f Q",
    "q 0.1 0.1 0.8 rg 400 490 40 20 re f Q",
  ].join("\n");
  page.node.addContentStream(ctx.register(ctx.flateStream(content)));
  return doc.save({ useObjectStreams: false });
}

/** Grey pixels of page 1 at 72 dpi, rendered by poppler. */
async function render(path: string): Promise<{ width: number; height: number; data: Uint8ClampedArray }> {
  const base = join(dir, `r-${Math.random().toString(36).slice(2)}`);
  runTool("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", path, base]);
  const image = await loadImage(readFileSync(`${base}.png`));
  const canvas = createCanvas(image.width, image.height);
  const c = canvas.getContext("2d");
  c.drawImage(image, 0, 0);
  return { width: image.width, height: image.height, data: c.getImageData(0, 0, image.width, image.height).data };
}

describe("redaction that keeps the page as text", { timeout: 120_000 }, () => {
  let input: string;
  let source: Uint8Array;
  let area: AreaRect;
  let before: WordBox[];
  beforeAll(async () => {
    source = await fixture();
    input = writeScratch(dir, "text-in.pdf", source);
    before = wordBoxes(input, 792);
    const hidden = before.filter((w) => w.text === WORD);
    // The fixture is what the test is about: three lines hold the word, and only they reach the area.
    expect(hidden).toHaveLength(3);
    area = {
      x1: Math.min(...hidden.map((w) => w.x1)) - 2,
      y1: 480,
      x2: Math.max(...hidden.map((w) => w.x2)) + 2,
      y2: Math.max(...hidden.map((w) => w.y2)) + 2,
    };
    const meets = (w: AreaRect) => w.x1 < area.x2 && area.x1 < w.x2 && w.y1 < area.y2 && area.y1 < w.y2;
    expect(before.filter((w) => w.text !== WORD && meets(w))).toEqual([]);
    expect(countWord(input)).toBeGreaterThan(0);
  });

  it("removes the word from every string, keeps the others where they were, and blacks the area", async () => {
    const { bytes, routes, report } = await redactAsPictures(source, { marks: new Map([[1, [area]]]), markTexts: [WORD], route: "text" }, nodeRedactDeps);
    const out = writeScratch(dir, "text-out.pdf", bytes);
    expect(routes.get(1)).toBe("text");
    expect(report.leaks).toEqual([]);
    expect(runTool("qpdf", ["--check", out]).status).toBe(0);
    expect(countWord(out)).toBe(0);
    expect(words(out)).toEqual(words(input).filter((w) => w !== WORD));
    // The words left stand where they stood.
    const after = wordBoxes(out, 792);
    for (const w of after) {
      const twin = before.find((b) => b.text === w.text);
      expect(twin, w.text).toBeDefined();
      expect(Math.abs(twin!.x1 - w.x1) + Math.abs(twin!.y1 - w.y1), w.text).toBeLessThan(0.5);
    }
    // Black inside the area, the same picture outside it (away from its edges).
    const [a, b] = await Promise.all([render(input), render(out)]);
    expect([b.width, b.height]).toEqual([a.width, a.height]);
    let dark = 0;
    let inside = 0;
    let changed = 0;
    for (let y = 0; y < a.height; y++) {
      for (let x = 0; x < a.width; x++) {
        const px = x + 0.5;
        const py = 792 - (y + 0.5);
        const i = (y * a.width + x) * 4;
        if (px > area.x1 + 1 && px < area.x2 - 1 && py > area.y1 + 1 && py < area.y2 - 1) {
          inside++;
          if (b.data[i] + b.data[i + 1] + b.data[i + 2] < 3 * 40) dark++;
        } else if (px < area.x1 - 3 || px > area.x2 + 3 || py < area.y1 - 3 || py > area.y2 + 3) {
          if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 24) changed++;
        }
      }
    }
    expect(inside).toBeGreaterThan(1000);
    expect(dark).toBe(inside);
    expect(changed).toBe(0);
    // The stripes are still drawn to the right of the area, and the blue box beside it stays.
    const pixel = (x: number, y: number) => Array.from(b.data.slice(((792 - y) * b.width + x) * 4, ((792 - y) * b.width + x) * 4 + 3));
    expect(pixel(area.x2 + 20, 550)).not.toEqual([0, 0, 0]);
    expect(pixel(420, 500)[2]).toBeGreaterThan(150);
  });

  it("turns every marked page into a picture on the picture route", async () => {
    const { bytes, routes } = await redactAsPictures(source, { marks: new Map([[1, [area]]]), markTexts: [WORD] }, nodeRedactDeps);
    const out = writeScratch(dir, "picture-out.pdf", bytes);
    expect(routes.get(1)).toBe("picture");
    expect(countWord(out)).toBe(0);
    expect(words(out)).toEqual([]);
  });

  it("draws the boxes in the page's own space when the content leaves a scaled state open", async () => {
    const doc = await PDFDocument.create();
    const page = doc.addPage([612, 792]);
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const ctx = doc.context;
    page.node.set(PDFName.of("Resources"), ctx.obj({ Font: { F1: font.ref } }));
    // The word sits at (200, 600) in page space; the content never restores its half scale.
    page.node.set(PDFName.of("Contents"), ctx.register(ctx.stream(`q 0.5 0 0 0.5 0 0 cm q BT /F1 48 Tf 400 1200 Td (${WORD} kept) Tj`)));
    const source = await doc.save();
    const input = writeScratch(dir, "open-in.pdf", source);
    const box = wordBoxes(input, 792).find((w) => w.text === WORD)!;
    const area = { x1: box.x1 - 1, y1: box.y1 - 3, x2: box.x2 + 1, y2: box.y2 + 1 };
    const { bytes, routes } = await redactAsPictures(source, { marks: new Map([[1, [area]]]), markTexts: [WORD], route: "text" }, nodeRedactDeps);
    expect(routes.get(1)).toBe("text");
    const out = writeScratch(dir, "open-out.pdf", bytes);
    expect(words(out)).toEqual(["kept"]);
    const image = await render(out);
    const at = (x: number, y: number) => image.data[((792 - Math.round(y)) * image.width + Math.round(x)) * 4];
    expect(at((area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2)).toBeLessThan(40);
  });

  it.each([
    ["an inline image in the area", "q 100 0 0 100 150 450 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", "inline image"],
    ["a shading without a clip", "/Sh0 sh", "shading"],
    ["a font that is neither standard nor has widths", "BT /Odd 12 Tf 150 500 Td (x) Tj ET", "font without widths"],
    ["a CID font with another encoding", "BT /Cmap 12 Tf 150 500 Td <0001> Tj ET", "font encoding"],
    ["a Type 3 font with a slanted matrix", "BT /T3 12 Tf 150 500 Td (a) Tj ET", "Type 3 font matrix"],
    ["content that cannot be read", "BT /F 12 Tf 150 500 Td (x) Tj ] ET", "content"],
  ])("sends a page with %s to the picture route", async (_name, content, reason) => {
    const doc = await PDFDocument.create();
    const page = doc.addPage([612, 792]);
    const ctx = doc.context;
    page.node.set(
      PDFName.of("Resources"),
      ctx.obj({
        Font: {
          Odd: { Type: "Font", Subtype: "TrueType", BaseFont: "Odd" },
          Cmap: { Type: "Font", Subtype: "Type0", BaseFont: "X", Encoding: "UniGB-UCS2-H", DescendantFonts: [] },
          T3: { Type: "Font", Subtype: "Type3", FontMatrix: [0.001, 0.0005, 0, 0.001, 0, 0], FirstChar: 97, LastChar: 97, Widths: [500], CharProcs: {}, Encoding: {}, FontBBox: [0, 0, 1000, 1000] },
          F: { Type: "Font", Subtype: "Type1", BaseFont: "Helvetica" },
        },
        Shading: { Sh0: { ShadingType: 2, ColorSpace: "DeviceGray", Coords: [0, 0, 1, 0], Function: { FunctionType: 2, Domain: [0, 1], N: 1, C0: [0], C1: [1] } } },
      }),
    );
    page.node.set(PDFName.of("Contents"), ctx.register(ctx.stream(content)));
    const plan = await planTextCuts(await doc.save(), new Map([[1, [{ x1: 100, y1: 400, x2: 300, y2: 600 }]]]));
    expect(plan.get(1)).toBe(reason);
  });
});
