// Converting in the real app: each format's ribbon button, the Convert page and the native save
// dialog give a file that independent tools read with what poppler finds in the PDF, and a run
// cancelled halfway leaves nothing in the folder.
import { copyFile, readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { corpusDir } from "../testing/corpus";
import { officeToolsMissing, packageProblems, PYTHON, run, wordsInOrder, wordsOf } from "../testing/officeChecks";
import { startHost, stillRunning, type HostSession, until, xdotool } from "./hostSession";

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

const bodyText = (host: HostSession) => host.run<string>("return document.body.innerText;");

/** Opens `file` and reaches the Convert page through the ribbon button titled `ribbonTitle`. */
async function openOnConvertPage(file: string, ribbonTitle = "Convert to Word (.docx)"): Promise<HostSession> {
  const host = await startHost({ args: [file], prepare: (dir) => copyFile(join(corpusDir, file), join(dir, file)) });
  onTestFinished(() => host.close());
  await until(() => host.run<number>("return window.__nivra?.documentStore.get().documents.length ?? 0;"), (n) => n === 1, "the file to open");
  await until(
    () => host.run<boolean>(`const b = document.querySelector('button[title=${JSON.stringify(ribbonTitle)}]'); if (!b || b.disabled) return false; b.click(); return true;`),
    (clicked) => clicked,
    `the ribbon's "${ribbonTitle}" button`,
  );
  await until(() => host.run<boolean>("return !!document.querySelector('[data-convert-page]');"), (v) => v, "the Convert page");
  return host;
}

const clickConvert = (host: HostSession, label = "Word") =>
  host.run(`[...document.querySelectorAll('[data-convert-page] button')].find((b) => b.textContent === ${JSON.stringify(`Convert to ${label} and Save…`)}).click();`);

const appWindows = async (host: HostSession) =>
  (await xdotool(host, "search", "--onlyvisible", "--name", "Nivra PDF Reader").catch(() => "")).split("\n").filter(Boolean);

/** Converts and accepts the save dialog as a person would: it opens in the working folder with the name filled in. */
async function convertAndSave(host: HostSession, label: string, target: string): Promise<void> {
  const before = await appWindows(host);
  await clickConvert(host, label);
  const opened = await until(() => appWindows(host), (w) => w.some((id) => !before.includes(id)), "the save dialog", 120_000);
  const dialog = opened.find((id) => !before.includes(id))!;
  await xdotool(host, "windowfocus", "--sync", dialog);
  await xdotool(host, "key", "--window", dialog, "Return");
  await until(() => host.run<string>("return document.querySelector('.bs-result-path')?.textContent ?? '';"), (p) => p === target, "the saved result");
}
/** The text python-docx reads, in the body's order (table cells row by row), then header and footer. */
const DOCX_TEXT = `
import docx, sys
from docx.table import Table
from docx.text.paragraph import Paragraph
d = docx.Document(sys.argv[1])
out = []
def walk(parent, element):
    for child in element.iterchildren():
        tag = child.tag.split("}")[1]
        if tag == "p":
            out.append(Paragraph(child, parent).text)
        elif tag == "tbl":
            for row in Table(child, parent).rows:
                for cell in row.cells:
                    walk(cell, cell._tc)
walk(d, d.element.body)
for s in d.sections:
    out += [p.text for p in s.header.paragraphs] + [p.text for p in s.footer.paragraphs]
print("\\n".join(out))
`;

/** Share of `source` words that `result` holds, counting repeats. */
function wordsKept(source: readonly string[], result: readonly string[]): number {
  const left = new Map<string, number>();
  for (const w of result) left.set(w, (left.get(w) ?? 0) + 1);
  let kept = 0;
  for (const w of source) {
    const n = left.get(w) ?? 0;
    if (n > 0) {
      kept++;
      left.set(w, n - 1);
    }
  }
  return kept / source.length;
}

/** The non-empty cell texts openpyxl reads, sheet by sheet, row by row. */
const XLSX_TEXT = `
import openpyxl, sys
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        for value in row:
            if value is not None and str(value).strip():
                print(value)
`;

/** The number of slide parts in a presentation package. */
const SLIDE_COUNT = `
import re, sys, zipfile
print(sum(1 for n in zipfile.ZipFile(sys.argv[1]).namelist() if re.fullmatch(r"ppt/slides/slide[0-9]+\\.xml", n)))
`;

const pdftotextWords = (pdf: string) => wordsOf(run("pdftotext", [pdf, "-"]));
const percent = (share: number) => `${(share * 100).toFixed(1)}%`;

interface FormatCase {
  readonly label: string;
  readonly ribbonTitle: string;
  readonly ext: string;
  readonly file: string;
  /** Checks the saved file against the PDF with independent tools. */
  readonly check: (saved: string, pdf: string) => Promise<void>;
}

const formats: readonly FormatCase[] = [
  {
    label: "Word",
    ribbonTitle: "Convert to Word (.docx)",
    ext: "docx",
    file: "pdfjs-tracemonkey.pdf",
    check: async (saved, pdf) => {
      expect(packageProblems(new Uint8Array(await readFile(saved)))).toEqual([]);
      const words = wordsOf(run(PYTHON, ["-c", DOCX_TEXT, saved]));
      const source = pdftotextWords(pdf);
      // Page numbers become fields, and a few words split at line ends join; nearly all others come
      // back. The paper's two columns are rebuilt line by line across the page, so its reading order
      // differs from pdftotext's column order; the order is measured on one-column files elsewhere.
      const kept = wordsKept(source, words);
      console.log(`e2e Word export: ${source.length} pdftotext words, ${percent(kept)} kept, ${percent(wordsInOrder(source, words))} in order`);
      expect(kept).toBeGreaterThanOrEqual(0.95);
    },
  },
  {
    label: "Excel",
    ribbonTitle: "Convert to Excel (.xlsx)",
    ext: "xlsx",
    file: "pdfjs-tracemonkey.pdf",
    check: async (saved, pdf) => {
      expect(packageProblems(new Uint8Array(await readFile(saved)))).toEqual([]);
      const cells = run(PYTHON, ["-c", XLSX_TEXT, saved]);
      const source = pdftotextWords(pdf);
      // Cells are cut at wide gaps between words, which can split a word pdftotext keeps whole.
      const kept = wordsKept(source, wordsOf(cells));
      console.log(`e2e Excel export: ${cells.split("\n").filter(Boolean).length} cells, ${source.length} pdftotext words, ${percent(kept)} kept`);
      expect(kept).toBeGreaterThanOrEqual(0.9);
    },
  },
  {
    label: "PowerPoint",
    ribbonTitle: "Convert to PowerPoint (.pptx)",
    ext: "pptx",
    file: "pysf-pdflatex-outline.pdf",
    check: async (saved, pdf) => {
      expect(packageProblems(new Uint8Array(await readFile(saved)))).toEqual([]);
      const slides = Number(run(PYTHON, ["-c", SLIDE_COUNT, saved]));
      const pages = Number(/^Pages:\s+(\d+)$/m.exec(run("pdfinfo", [pdf]))![1]);
      console.log(`e2e PowerPoint export: ${slides} slides for ${pages} pages`);
      expect(slides).toBe(pages);
    },
  },
  {
    label: "Text (.txt)",
    ribbonTitle: "Convert to plain text (.txt)",
    ext: "txt",
    file: "pdfjs-tracemonkey.pdf",
    check: async (saved, pdf) => {
      const bytes = await readFile(saved);
      expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
      const words = wordsOf(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
      const source = pdftotextWords(pdf);
      const kept = wordsKept(source, words);
      console.log(`e2e Text export: ${words.length} words against ${source.length} pdftotext words, ${percent(kept)} kept`);
      expect(kept).toBeGreaterThanOrEqual(0.95);
    },
  },
];

describe.skipIf(officeToolsMissing)("Convert in the real app", { timeout: 300_000 }, () => {
  it.each(formats)("saves $label through the native dialog a file the independent tools read with the PDF's content", async (format) => {
    const host = await openOnConvertPage(format.file, format.ribbonTitle);
    const target = join(host.dir, format.file.replace(/\.pdf$/, `.${format.ext}`));
    await convertAndSave(host, format.label, target);
    await format.check(target, join(host.dir, format.file));
  });

  it("leaves no file in the folder and shows no error when the run is cancelled halfway", async () => {
    const host = await openOnConvertPage("pdfjs-freeculture.pdf");
    const filesBefore = await readdir(host.dir);
    const windowsBefore = await appWindows(host);
    await clickConvert(host);
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(run("pdfinfo", [join(host.dir, "pdfjs-freeculture.pdf")]))![1]);
    const page = (text: string) => Number(/Converting page (\d+)\//.exec(text)?.[1] ?? 0);
    const reached = await until(() => bodyText(host), (t) => page(t) >= 3, "a few converted pages");
    expect(page(reached)).toBeLessThan(pages);
    await host.run(`[...document.querySelectorAll('.cv-progress button')].find((b) => b.textContent === "Cancel").click();`);
    await until(() => host.run<boolean>("return !document.querySelector('.cv-progress');"), (v) => v, "the run to end");

    expect(await readdir(host.dir)).toEqual(filesBefore);
    expect(await appWindows(host)).toEqual(windowsBefore);
    const text = await bodyText(host);
    expect(text).not.toContain("Could not convert");
    expect(await host.run<boolean>("return !!document.querySelector('.bs-result');")).toBe(false);
  });
});
