import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadEngine, nodeSurface, operatorPdf, pdfText, readBytes, run, scratchDir, writeFile } from "../../testing/convertFixtures";
import { officeToolsMissing, PYTHON, packageProblems, sofficeConvert, wordsInOrder, wordsOf } from "../../testing/officeChecks";
import { reportFodt, TABLE } from "../../testing/writerFixtures";
import { useSurfaceFactory } from "../pdfRenderService";
import { convertPdfToWordStructuredDocx, convertPdfToWordVisualDocx } from "../wordExportService";
import { halfPoints, MAX_PAGE_TWIPS, writeEditableDocx, xmlText } from "./docxPackage";
import { OPS } from "pdfjs-dist";
import { pictureAreas, runsOfItems, showsOf, splitAlongShows, type Show, type TextOps } from "./pageAnalysis";
import type { DocumentModel, Paragraph, TextRun } from "./wordModel";
import { charWidth, condenseOf } from "./condense";
import { buildLines, layoutBody, pageFields } from "./wordLayout";

beforeAll(() => useSurfaceFactory(nodeSurface));

const parts = async (blob: Blob) => {
  const files = unzipSync(new Uint8Array(await blob.arrayBuffer()));
  return (name: string) => (files[name] ? strFromU8(files[name]) : undefined);
};

/** A page of body text with a footer line drawn at the bottom. */
const pageWithFooter = (footer: string) => ({
  size: [595, 842] as const,
  content:
    `BT /F1 11 Tf 72 760 Td ${pdfText("The quarterly report summarises the results of every office and explains the changes.")} Tj ` +
    `0 -14 Td ${pdfText("Sales grew in the north while costs stayed close to the plan for the whole period.")} Tj ET ` +
    `BT /F1 9 Tf 260 30 Td ${pdfText(footer)} Tj ET`,
});

describe("page numbers in running lines", () => {
  it.each([
    ["numbers that follow the page index", [["Page", "1"], ["Page", "2"], ["Page", "3"]], [0, 1, 2], { runs: [1], start: 1 }],
    ["numbering that starts later", [["Page", "5"], ["Page", "6"]], [0, 1], { runs: [1], start: 5 }],
    ["a count that stays the same", [["Page", "1", "of", "3"], ["Page", "2", "of", "3"]], [0, 1], { runs: [1], start: 1 }],
    ["dates that change", [["Printed", "14", ".12.2026"], ["Printed", "19", ".12.2026"]], [0, 1], null],
    ["invoice numbers that skip", [["Invoice", "1041"], ["Invoice", "1043"], ["Invoice", "1044"]], [0, 1, 2], null],
    ["numbers running backwards", [["Page", "3"], ["Page", "2"]], [0, 1], null],
    ["numbering whose first page would be 0", [["Page", "0"], ["Page", "1"]], [0, 1], null],
    ["numbering that counts the first pages apart", [["Page", "1"], ["Page", "2"]], [2, 3], null],
  ])("%s", (_name, texts, pages, expected) => {
    const found = pageFields(texts, pages);
    expect(found && { runs: [...found.runs], start: found.start }).toEqual(expected);
  });

  it("turns only a true page number into a PAGE field starting at the right number, and keeps changing dates in the body", async () => {
    const numbered = await loadEngine(await operatorPdf([3, 4, 5].map((n) => pageWithFooter(`Report page ${n}`))));
    const result = await convertPdfToWordStructuredDocx(numbered);
    const part = await parts(result.blob);
    expect(part("word/footer1.xml")).toContain('w:instr=" PAGE "');
    expect(part("word/document.xml")).toContain('<w:pgNumType w:start="3"/>');
    expect(part("word/document.xml")).not.toContain("Report page");

    const dated = await loadEngine(await operatorPdf(["Issued 2026-12-14", "Issued 2026-12-19", "Issued 2026-12-21"].map(pageWithFooter)));
    const datedPart = await parts((await convertPdfToWordStructuredDocx(dated)).blob);
    expect(datedPart("word/footer1.xml")).toBeUndefined();
    expect(datedPart("word/document.xml")).not.toContain("PAGE");
    for (const day of ["14", "19", "21"]) expect(datedPart("word/document.xml")).toContain(`2026-12-${day}`);
  });
});

describe("reading pages", () => {
  it("drops text that lies outside the visible box and measures from its corner", () => {
    const item = (str: string, x: number, y: number) => ({ str, transform: [12, 0, 0, 12, x, y], width: 40, fontName: "f" });
    const style = () => ({ bold: false, italic: false, family: "sans" as const });
    const runs = runsOfItems([item("inside", 150, 300), item("left of it", 20, 300), item("above it", 150, 700), item("below it", 150, 60)], [100, 100, 500, 600], style);
    expect(runs.map((r) => [r.text, r.x, r.y])).toEqual([["inside", 50, 200]]);
  });

  it("leaves cropped-away text out of the Word file", async () => {
    const doc = await loadEngine(
      await operatorPdf([
        {
          size: [600, 800],
          cropBox: [0, 0, 600, 400],
          content: `BT /F1 11 Tf 72 300 Td ${pdfText("Visible sentence that stays in the export of this page for sure.")} Tj 0 -14 Td ${pdfText("A second visible line keeps the page a text page for the rebuild.")} Tj ET BT /F1 11 Tf 72 700 Td ${pdfText("Hidden by the crop")} Tj ET`,
        },
      ]),
    );
    const document = (await parts((await convertPdfToWordStructuredDocx(doc)).blob))("word/document.xml")!;
    expect(document).toContain("Visible sentence");
    expect(document).not.toContain("Hidden by the crop");
  });

  it("puts runs on one baseline into one line and cuts segments at wide gaps", () => {
    const run = (text: string, x: number, y: number, width: number) => ({ text, x, y, width, fontSize: 10, bold: false, italic: false, family: "sans" as const });
    const lines = buildLines([run("Name", 72, 700, 30), run("Total", 300, 701, 30), run("is", 104, 700, 10), run("next", 72, 686, 20)]);
    expect(lines.map((l) => l.segments.map((s) => s.runs.map((r) => r.text).join("")))).toEqual([["Name is", "Total"], ["next"]]);
  });
});

describe("rebuilding text", () => {
  const run = (text: string, x: number, y: number, width: number, extra: Partial<TextRun> = {}): TextRun => ({
    text, x, y, width, fontSize: 10, bold: false, italic: false, family: "sans", ...extra,
  });
  const layout = (runs: TextRun[]) => layoutBody(buildLines(runs), { left: 72, width: 451 }, { lineSpacing: 12, pitches: [] }) as Paragraph[];
  const texts = (blocks: readonly Paragraph[]) => blocks.map((b) => b.runs.map((r) => r.text).join(""));

  it("sets label lines whose colons line up as right-tabbed labels, and leaves labels that start together as they are", () => {
    const form = layout([
      run("Name", 120, 700, 24), run(": Nguyễn Văn An", 145, 700, 70),
      run("Date of birth", 85, 686, 59), run(": 02/09/1990", 145, 686, 55),
      run("Place", 117, 672, 27), run(": Hà Nội", 145, 672, 35),
    ]);
    expect(texts(form)).toEqual(["\tName\t: Nguyễn Văn An", "\tDate of birth\t: 02/09/1990", "\tPlace\t: Hà Nội"]);
    for (const p of form) expect(p).toMatchObject({ align: "left", indentLeft: 0, firstLine: 0, rightTabs: [72], tabs: [73] });

    const plain = layout([run("Name", 72, 700, 24), run(": An", 97, 700, 20), run("Town", 72, 686, 24), run(": Huế", 97, 686, 22)]);
    expect(plain.every((p) => !p.rightTabs)).toBe(true);
    expect(texts(plain).join(" ")).toContain("Name: An");
  });

  it.each([
    ["ASCII in Helvetica", "A", "sans", false, false, 667],
    ["ASCII in Times bold italic", "W", "serif", true, true, 889],
    ["a Vietnamese letter of its own", "ơ", "sans", false, false, 656],
    ["a tone mark on a horned letter keeps the horn", "ờ", "serif", true, false, 554],
    ["a tone mark on a plain letter", "ố", "sans", false, false, 556],
    ["a letter outside the table", "中", "sans", false, false, undefined],
  ] as const)("measures %s", (_name, ch, family, bold, italic, expected) => {
    expect(charWidth(ch, family, bold, italic)).toBe(expected);
  });

  it.each([
    // "Hello" is 2.278 em in Helvetica: 22.78 points at 10.
    ["a run a little narrower on the page", { text: "Hello", width: 20 }, 0.6],
    ["a run much narrower, held to a tenth of the size", { text: "Hello", width: 10 }, 1],
    ["a run that fits", { text: "Hello", width: 23 }, 0],
    ["two characters", { text: "He", width: 5 }, 0],
    ["a monospaced run", { text: "Hello", width: 10, family: "mono" }, 0],
    ["a character the table lacks", { text: "Hello中", width: 10 }, 0],
  ] as const)("condenses %s", (_name, extra, expected) => {
    expect(condenseOf({ fontSize: 10, family: "sans", bold: false, italic: false, ...extra })).toBe(expected);
  });

  it("writes the condensing into the run's character spacing", () => {
    const [p] = layout([run("Hello", 72, 700, 20), run("world", 95, 700, 30)]);
    expect(p.runs.map((r) => [r.text, r.condense])).toEqual([["Hello ", 0.6], ["world", undefined]]);
    const zip = writeEditableDocx(
      { margins: { top: 72, right: 72, bottom: 72, left: 72 }, defaultFamily: "sans", lineSpacing: 12, pages: [{ width: 595, height: 842, imageOnly: false, blocks: [p] }] },
      new Map(),
      (n) => `Page ${n}`,
    );
    expect(strFromU8(unzipSync(zip)["word/document.xml"])).toMatch(/<w:spacing w:val="-12"\/><w:sz w:val="20"\/><w:szCs w:val="20"\/><\/w:rPr><w:t xml:space="preserve">Hello <\/w:t>/);
  });
});

describe("text drawing state", () => {
  const show = (text: string, x: number | undefined, color = "#000000", mode = 0): Show => ({ text, ...(x !== undefined ? { x } : {}), y: 700, mode, color });
  it.each([
    ["white space joins the open piece", "Total: 1,250 due", [show("Total:", 72), show("1,250", 110, "#ff0000"), show("due", 150)], [["Total: ", 72, "#000000"], ["1,250 ", 110, "#ff0000"], ["due", 150, "#000000"]]],
    ["leading white space joins the first piece", "  ab cd", [show("ab", 72), show("cd", 90, "#0000ff")], [["  ab ", 72, "#000000"], ["cd", 90, "#0000ff"]]],
    ["pieces in one state merge", "one two", [show("one", 72), show("two", 100)], [["one two", 72, "#000000"]]],
    ["texts that do not add up", "one two", [show("one", 72), show("three", 100)], undefined],
  ] as const)("%s", (_name, text, shows, expected) => {
    expect(splitAlongShows(text, shows)?.map((p) => [p.text, p.x, p.color])).toEqual(expected);
  });

  it("reads colour, fill-then-stroke and invisible text from the operators into the Word runs", async () => {
    const doc = await loadEngine(
      await operatorPdf([
        {
          size: [595, 842],
          content:
            `BT /F1 12 Tf 1 0 0 1 72 700 Tm ${pdfText("Invoice total: ")} Tj 1 0 0 rg 1 0 0 1 150.7 700 Tm ${pdfText("1,250 USD")} Tj 0 g 1 0 0 1 207.4 700 Tm ${pdfText(" paid in full")} Tj ET ` +
            `q 0.5 0 0 0.5 0 0 cm BT /F1 24 Tf 144 1320 Td 2 Tr ${pdfText("Stroked heading words")} Tj ET Q ` +
            `BT /F1 12 Tf 72 640 Td 3 Tr ${pdfText("Invisible words stay readable")} Tj ET`,
        },
      ]),
    );
    const page = await doc.getPage(1);
    const ops = await page.getOperatorList();
    const drawn = showsOf(ops.fnArray, ops.argsArray, OPS as unknown as TextOps);
    expect(drawn.map((s) => [s.text.trim(), s.x, s.y, s.mode, s.color])).toEqual([
      ["Invoice total:", 72, 700, 0, "#000000"],
      ["1,250 USD", expect.closeTo(150.7, 3), 700, 0, "#ff0000"],
      ["paid in full", expect.closeTo(207.4, 3), 700, 0, "#000000"],
      ["Stroked heading words", 72, 660, 2, "#000000"],
      ["Invisible words stay readable", 72, 640, 3, "#000000"],
    ]);
    const dir = scratchDir();
    const docx = writeFile(dir, "state.docx", new Uint8Array(await (await convertPdfToWordStructuredDocx(doc)).blob.arrayBuffer()));
    if (officeToolsMissing) return;
    const runs = JSON.parse(
      run(PYTHON, [
        "-c",
        "import docx, json, sys\nd = docx.Document(sys.argv[1])\nprint(json.dumps([[r.text.strip(), bool(r.bold), str(r.font.color.rgb) if r.font.color and r.font.color.type else None] for p in d.paragraphs for r in p.runs if r.text.strip()]))",
        docx,
      ]),
    );
    expect(runs).toEqual([
      ["Invoice total:", false, null],
      ["1,250 USD", false, "FF0000"],
      ["paid in full", false, null],
      ["Stroked heading words", true, null],
      ["Invisible words stay readable", false, null],
    ]);
  });
});

describe("pictures on text pages", () => {
  it.each([
    ["touching tiles become one area", [[100, 100, 200, 150], [200, 100, 300, 150]], [[100, 100, 300, 150]]],
    ["a picture running off the page is cut at its edge", [[500, 600, 700, 700]], [[500, 600, 595, 700]]],
    ["slivers and a background under half the page are left out", [[72, 400, 520, 402], [0, 0, 595, 842], [72, 300, 80, 360]], []],
    ["areas come top to bottom", [[72, 100, 172, 200], [300, 500, 400, 600]], [[300, 500, 400, 600], [72, 100, 172, 200]]],
  ] as const)("%s", (_name, pictures, expected) => {
    expect(pictureAreas(pictures, [0, 0, 595, 842])).toEqual(expected);
  });

  it("draws pictures between the paragraphs around them, at their size, each from its own area of the page", async () => {
    const lines = (y: number, words: string) =>
      `BT /F1 11 Tf 72 ${y} Td ${pdfText(`${words} carries on with enough words to fill a line of the body text`)} Tj 0 -14 Td ${pdfText(`and ${words} ends here.`)} Tj ET `;
    // A red and blue picture, and a green one: the drawing of each area holds its own colours and nothing of the white page.
    const image = (place: string, hex: string, w: number) => `q ${place} cm BI /W ${w} /H 1 /CS /RGB /BPC 8 /F /AHx ID ${hex}> EI Q `;
    const doc = await loadEngine(
      await operatorPdf([
        {
          size: [595, 842],
          content: lines(700, "The text above") + image("200 0 0 100 150 400", "ff00000000ff", 2) + lines(300, "The text below") + image("120 0 0 60 300 100", "00ff00", 1),
        },
      ]),
    );
    const result = await convertPdfToWordStructuredDocx(doc);
    expect(result.picturesLeftOut).toBe(0);
    const zip = new Uint8Array(await result.blob.arrayBuffer());
    if (officeToolsMissing) return;
    expect(packageProblems(zip)).toEqual([]);
    const docx = writeFile(scratchDir(), "picture.docx", zip);
    const found = JSON.parse(
      run(PYTHON, [
        "-c",
        [
          "import docx, io, json, sys",
          "from PIL import Image",
          "d = docx.Document(sys.argv[1])",
          "order = ['picture' if p._p.xpath('.//w:drawing') else p.text[:14] for p in d.paragraphs if p.text.strip() or p._p.xpath('.//w:drawing')]",
          "shapes = []",
          "for shape in d.inline_shapes:",
          "    img = Image.open(io.BytesIO(d.part.related_parts[shape._inline.graphic.graphicData.pic.blipFill.blip.embed].blob)).convert('RGB')",
          "    w, h = img.size",
          "    shapes.append({'size': [round(shape.width.pt), round(shape.height.pt)], 'left': img.getpixel((w // 4, h // 2)), 'right': img.getpixel((3 * w // 4, h // 2))})",
          "print(json.dumps({'order': order, 'shapes': shapes}))",
        ].join("\n"),
        docx,
      ]),
    );
    expect(found.order).toEqual(["The text above", "picture", "The text below", "picture"]);
    const near = (rgb: number[], want: number[]) => rgb.every((v, i) => Math.abs(v - want[i]) <= 40);
    expect(found.shapes.map((s: { size: number[] }) => s.size)).toEqual([[200, 100], [120, 60]]);
    const [first, second] = found.shapes;
    expect([near(first.left, [255, 0, 0]), near(first.right, [0, 0, 255]), near(second.left, [0, 255, 0]), near(second.right, [0, 255, 0])]).toEqual([true, true, true, true]);
  });
});

describe("package", () => {
  const para = (text: string, fontSize = 11): Paragraph => ({
    kind: "paragraph",
    runs: [{ text, bold: false, italic: false, fontSize, family: "sans" }],
    align: "left",
    indentLeft: 0,
    firstLine: 0,
    spaceBefore: 0,
    tabs: [],
  });
  const model = (extra: Partial<DocumentModel>): DocumentModel => ({
    margins: { top: 72, right: 72, bottom: 72, left: 72 },
    defaultFamily: "sans",
    lineSpacing: 13.2,
    pages: [{ width: 595, height: 842, imageOnly: false, blocks: [para("Body")] }],
    ...extra,
  });

  it.each([
    ["neither", {}, []],
    ["a footer only", { footer: para("Footer") }, ["footer1.xml"]],
    ["a header only", { header: para("Header") }, ["header1.xml"]],
    ["both", { header: para("Header"), footer: para("Footer") }, ["header1.xml", "footer1.xml"]],
  ])("with %s, writes each header and footer relationship only together with its part", (_name, extra, expected) => {
    const zip = writeEditableDocx(model(extra), new Map(), (n) => `Page ${n}`);
    const files = unzipSync(zip);
    const rels = strFromU8(files["word/_rels/document.xml.rels"]);
    const targets = [...rels.matchAll(/Target="((?:header|footer)\d\.xml)"/g)].map((m) => m[1]);
    expect(targets).toEqual(expected);
    expect(Object.keys(files).filter((n) => /word\/(header|footer)/.test(n))).toEqual(expected.map((t) => `word/${t}`));
    expect(packageProblems(zip).filter((p) => !p.startsWith("xmllint") || !officeToolsMissing)).toEqual([]);
  });

  it.each([
    ["TAB, <, & and controls", "a\tb<c&d\u0001e\u0008", "a\tb&lt;c&amp;d" + "e"],
    ["XML-illegal code points and lone surrogates", "x\uFFFEy\uFFFFz\uD800w\uDC00v", "xyzwv"],
    ["a pair of surrogates stays", "😀", "😀"],
  ])("escapes %s", (_name, text, expected) => {
    expect(xmlText(text)).toBe(expected);
  });

  it("keeps Word's limits: pages at most 22 inches a side, fonts at most 1638 points", async () => {
    expect([halfPoints(2000), halfPoints(0.2), halfPoints(11)]).toEqual([3276, 2, 22]);
    const doc = await loadEngine(
      await operatorPdf([
        { size: [14400, 14400], content: "0 0 1 rg 0 0 7200 7200 re f" },
        { size: [842, 595], content: "" },
        { size: [300, 500], content: "" },
      ]),
    );
    const result = await convertPdfToWordVisualDocx(doc);
    const document = (await parts(result.blob))("word/document.xml")!;
    const sizes = [...document.matchAll(/<w:pgSz w:w="(\d+)" w:h="(\d+)"( w:orient="landscape")?\/>/g)].map((m) => [Number(m[1]), Number(m[2]), !!m[3]]);
    expect(sizes).toEqual([
      [MAX_PAGE_TWIPS, MAX_PAGE_TWIPS, false],
      [16840, 11900, true],
      [6000, 10000, false],
    ]);
    expect(packageProblems(new Uint8Array(await result.blob.arrayBuffer())).filter((p) => !p.startsWith("xmllint") || !officeToolsMissing)).toEqual([]);
  });
});

describe.skipIf(officeToolsMissing)("round trip through LibreOffice", () => {
  let dir: string;
  beforeAll(() => {
    dir = scratchDir();
  });
  afterAll(() => {
    if (dir && !process.env.NIVRA_KEEP_SCRATCH) run("rm", ["-rf", dir]);
  });

  it("a LibreOffice report comes back with its words in order, Vietnamese intact, its table and a live page number", async () => {
    const [sourcePdf] = sofficeConvert([writeFile(dir, "report.fodt", reportFodt(3))], "pdf", join(dir, "pdf"));
    const doc = await loadEngine(readBytes(sourcePdf));
    const progress: number[] = [];
    const result = await convertPdfToWordStructuredDocx(doc, (n) => progress.push(n));
    expect(progress).toEqual(Array.from({ length: doc.numPages }, (_, i) => i + 1));
    const zip = new Uint8Array(await result.blob.arrayBuffer());
    expect(packageProblems(zip)).toEqual([]);
    const docx = writeFile(dir, "report.docx", zip);
    expect(strFromU8(unzipSync(zip)["word/footer1.xml"])).toContain('w:instr=" PAGE "');

    const tables = JSON.parse(
      run(PYTHON, [
        "-c",
        "import docx, json, sys\nd = docx.Document(sys.argv[1])\nprint(json.dumps([[[c.text.strip() for c in r.cells] for r in t.rows] for t in d.tables]))",
        docx,
      ]),
    ) as string[][][];
    expect(tables.length).toBe(doc.numPages);
    for (const t of tables) expect(t).toEqual(TABLE);

    const [roundTrip] = sofficeConvert([docx], "pdf", join(dir, "back"));
    const pages = (pdf: string) => Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [pdf]))![1]);
    expect(pages(roundTrip)).toBe(pages(sourcePdf));
    const source = wordsOf(run("pdftotext", [sourcePdf, "-"]));
    const back = wordsOf(run("pdftotext", [roundTrip, "-"]));
    expect(wordsInOrder(source, back)).toBeGreaterThanOrEqual(0.95);
    for (const phrase of ["thủ đô", "Đà Nẵng", "Hoàn Kiếm", "bún chả"]) expect(back.join(" ")).toContain(phrase);
    await doc.loadingTask.destroy();
  }, 300_000);
});
