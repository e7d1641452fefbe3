import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { loadEngine, nodeSurface, readBytes, run, scratchDir, writeFile } from "../testing/convertFixtures";
import { officeToolsMissing, packageProblems, PYTHON, sofficeConvert } from "../testing/officeChecks";
import { useSurfaceFactory } from "./pdfRenderService";
import { convertPdfToPptx, fitOnSlide, slideSize } from "./powerpointExportService";
import { cellValue, csvToXlsxBlob, parseCsv } from "./spreadsheetService";

beforeAll(() => useSurfaceFactory(nodeSurface));

describe("table text to cells", () => {
  it.each([
    ["1.234", "1.234"],
    ["1234.5", 1234.5],
    ["-0.75", -0.75],
    ["0", 0],
    ["01", "01"],
    ["007", "007"],
    ["1,5", "1,5"],
    ["12%", "12%"],
    ["123456789012345", 123456789012345],
    ["1234567890123456", "1234567890123456"],
    ["12345678901234567890", "12345678901234567890"],
    ["-1234567890123456.5", "-1234567890123456.5"],
    ["=1+1", "=1+1"],
    ["+84 90 123", "+84 90 123"],
    ["-A1", "-A1"],
    ["@SUM(A1)", "@SUM(A1)"],
  ])("%s becomes %j", (text, expected) => {
    expect(cellValue(text)).toBe(expected);
  });

  it.each([
    ["quotes doubled inside quotes", '"Say ""hi"", then","12"\n', [['Say "hi", then', "12"]]],
    ["semicolons when they outnumber commas", "a;b;c,d\n1;2;3\n", [["a", "b", "c,d"], ["1", "2", "3"]]],
    ["CR LF, CR and a last line without end; empty rows dropped", "\uFEFFa,b\r\n\r\n , \rc,d", [["a", "b"], ["c", "d"]]],
    ["blank text", "  \n ", []],
  ])("parses %s", (_name, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe("slides", () => {
  it.each([
    ["landscape A4", 842, 595, 10, 7.067],
    ["portrait A4", 595, 842, 7.067, 10],
    ["a 200 × 2 inch strip is clamped to 1 inch", 14400, 144, 10, 1],
    ["a 2 × 200 inch strip is clamped to 1 inch", 144, 14400, 1, 10],
  ])("%s", (_name, w, h, sw, sh) => {
    const size = slideSize(w, h);
    expect(size.width).toBeCloseTo(sw, 2);
    expect(size.height).toBeCloseTo(sh, 2);
  });

  it("fits a page of another shape inside the slide without stretching it", () => {
    const slide = slideSize(612, 792);
    const box = fitOnSlide(slide, { width: 792, height: 612 });
    expect(box.w / box.h).toBeCloseTo(792 / 612, 6);
    expect([box.x, box.w + 2 * box.x]).toEqual([0, slide.width]);
    expect(box.y).toBeGreaterThan(0);
  });
});

describe.skipIf(officeToolsMissing)("files that office tools read", () => {
  let dir: string;
  beforeAll(() => {
    dir = scratchDir();
  });
  afterAll(() => {
    if (dir && !process.env.NIVRA_KEEP_SCRATCH) run("rm", ["-rf", dir]);
  });

  it("a workbook keeps long digit strings and formula-like text as text and numbers as numbers; a deck has one slide per page, each page in its own shape", async () => {
    const csv = '--- TABLE PAGE 1 ---\n"Account","12345678901234567890"\n"Formula","=1+1"\n"Change","-0.75"\n"Odd","a\u0001b"\n';
    const xlsxBlob = await csvToXlsxBlob(csv);
    const xlsxBytes = new Uint8Array(await xlsxBlob.arrayBuffer());
    expect(packageProblems(xlsxBytes)).toEqual([]);
    const xlsx = writeFile(dir, "table.xlsx", xlsxBytes);
    const cells = JSON.parse(
      run(PYTHON, [
        "-c",
        "import openpyxl, json, sys\nws = openpyxl.load_workbook(sys.argv[1]).active\nprint(json.dumps([[ws.title]] + [[[c.value, c.data_type] for c in r if c.value is not None] for r in ws.iter_rows()]))",
        xlsx,
      ]),
    );
    expect(cells).toEqual([
      ["Sheet1"],
      [["--- TABLE PAGE 1 ---", "s"]],
      [["Account", "s"], ["12345678901234567890", "s"]],
      [["Formula", "s"], ["=1+1", "s"]],
      [["Change", "s"], [-0.75, "n"]],
      [["Odd", "s"], ["ab", "s"]],
    ]);

    const source = join(corpusDir, "pdfjs-sizes.pdf");
    const doc = await loadEngine(readBytes(source));
    const pptxBytes = new Uint8Array(await (await convertPdfToPptx(doc)).arrayBuffer());
    await doc.loadingTask.destroy();
    expect(packageProblems(pptxBytes)).toEqual([]);
    const pptx = writeFile(dir, "sizes.pptx", pptxBytes);

    const info = run("pdfinfo", ["-f", "1", "-l", "999", source]);
    const pageCount = Number(/Pages:\s+(\d+)/.exec(info)![1]);
    const aspects = [...info.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/g)].map((m) => Number(m[1]) / Number(m[2]));
    const files = unzipSync(pptxBytes);
    const pictures = Array.from({ length: pageCount }, (_, i) => {
      const slide = strFromU8(files[`ppt/slides/slide${i + 1}.xml`]);
      const ext = /<p:pic>[\s\S]*?<a:ext cx="(\d+)" cy="(\d+)"/.exec(slide)!;
      return Number(ext[1]) / Number(ext[2]);
    });
    pictures.forEach((aspect, i) => expect(Math.abs(aspect / aspects[i] - 1)).toBeLessThan(0.01));

    const [xlsxPdf, pptxPdf] = sofficeConvert([xlsx, pptx], "pdf", join(dir, "out"));
    expect(run("pdftotext", [xlsxPdf, "-"])).toContain("12345678901234567890");
    const slides = run("pdfinfo", ["-f", "1", "-l", "999", pptxPdf]);
    expect(Number(/Pages:\s+(\d+)/.exec(slides)![1])).toBe(pageCount);
    const [w, h] = /Page\s+1 size:\s+([\d.]+) x ([\d.]+)/.exec(slides)!.slice(1).map(Number);
    expect(Math.abs(w / h / aspects[0] - 1)).toBeLessThan(0.01);
  }, 300_000);
});
