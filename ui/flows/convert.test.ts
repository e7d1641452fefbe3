// Converting in Chromium: the ribbon's Convert buttons open the Convert page with their format,
// each format is saved through the host's save-as and passes the office checks, and a
// cancel halfway through a long conversion saves nothing and shows no error.
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { officeToolsMissing, packageProblems, PYTHON, run, scratchDir, writeFile } from "../testing/officeChecks";
import { corpusFile, openAndPaint, pdfinfoPages, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
  reader.answers.saveDir = scratchDir();
});
afterAll(async () => {
  await reader?.close();
});

describe("Convert page", () => {
  it("saves Word, Excel, PowerPoint and text files that office tools read, and a cancel halfway saves nothing", async () => {
    const source = corpusFile("pdfjs-tracemonkey.pdf");
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, source);
    const pages = pdfinfoPages(source);

    await page.getByRole("button", { name: "Word", exact: true }).click();
    const convertPage = page.locator("[data-convert-page]");
    await expect.poll(() => convertPage.locator("p").first().textContent()).toBe(
      `Convert “pdfjs-tracemonkey.pdf” (${pages} pages) to another format. Everything runs on this computer; the file is not sent anywhere.`,
    );

    const convertTo = async (label: string, fileName: string) => {
      const before = reader.saved.length;
      await convertPage.getByRole("button", { name: `Convert to ${label} and Save…` }).click();
      await expect.poll(() => convertPage.locator(".bs-result-path").textContent(), { timeout: 120_000 }).toContain(fileName);
      expect(reader.saved.length).toBe(before + 1);
      const file = reader.saved[reader.saved.length - 1];
      expect(file.name).toBe(fileName);
      return new Uint8Array(file.bytes);
    };

    const docx = await convertTo("Word", "pdfjs-tracemonkey.docx");
    if (!officeToolsMissing) expect(packageProblems(docx)).toEqual([]);
    const documentXml = strFromU8(unzipSync(docx)["word/document.xml"]);
    expect(documentXml).toContain("Trace-based Just-in-Time");
    if (!officeToolsMissing) {
      const dir = scratchDir();
      const paragraphs = run(PYTHON, ["-c", "import docx, sys\nprint(len(docx.Document(sys.argv[1]).paragraphs))", writeFile(dir, "t.docx", docx)]);
      expect(Number(paragraphs)).toBeGreaterThan(pages);
    }

    await convertPage.getByRole("radio", { name: "Text (.txt)" }).check();
    const txt = await convertTo("Text (.txt)", "pdfjs-tracemonkey.txt");
    expect([...txt.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const text = new TextDecoder().decode(txt.slice(3));
    expect(text.startsWith("--- PAGE 1 ---\r\n\r\n")).toBe(true);
    expect(text.split("\r\n").filter((l) => /^--- PAGE \d+ ---$/.test(l))).toHaveLength(pages);

    await convertPage.getByRole("radio", { name: "Excel" }).check();
    const xlsx = await convertTo("Excel", "pdfjs-tracemonkey.xlsx");
    if (!officeToolsMissing) expect(packageProblems(xlsx)).toEqual([]);

    await convertPage.getByRole("radio", { name: "PowerPoint" }).check();
    const pptx = await convertTo("PowerPoint", "pdfjs-tracemonkey.pptx");
    if (!officeToolsMissing) expect(packageProblems(pptx)).toEqual([]);
    expect(Object.keys(unzipSync(pptx)).filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n))).toHaveLength(pages);

    // Halfway through the slides of a long book, Cancel ends the run without a file or an error.
    const before = reader.saved.length;
    const errorsBefore = (await toastsSeen(page)).length;
    await page.locator(".bs-back").click();
    await openAndPaint(page, corpusFile("pdfjs-freeculture.pdf"));
    await page.getByRole("button", { name: "PowerPoint", exact: true }).click();
    await convertPage.getByRole("button", { name: "Convert to PowerPoint and Save…" }).click();
    const status = convertPage.locator(".cv-progress span");
    await expect.poll(async () => Number(/slide (\d+)\//.exec((await status.textContent().catch(() => "")) ?? "")?.[1] ?? 0), { timeout: 60_000 }).toBeGreaterThanOrEqual(3);
    await convertPage.getByRole("button", { name: "Cancel" }).click();
    await convertPage.getByRole("button", { name: "Convert to PowerPoint and Save…" }).waitFor();
    expect(reader.saved.length).toBe(before);
    expect((await toastsSeen(page)).slice(errorsBefore).filter((t) => t.startsWith("Could not convert"))).toEqual([]);
    await closeClean();
  });
});
