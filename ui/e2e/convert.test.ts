// Converting to Word in the real app: the ribbon's Word button, the Convert page and the native
// save dialog give a .docx that the office tools read with the words pdftotext finds, and a run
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

async function openOnConvertPage(file: string): Promise<HostSession> {
  const host = await startHost({ args: [file], prepare: (dir) => copyFile(join(corpusDir, file), join(dir, file)) });
  onTestFinished(() => host.close());
  await until(() => host.run<number>("return window.__nivra?.documentStore.get().documents.length ?? 0;"), (n) => n === 1, "the file to open");
  await until(
    () => host.run<boolean>(`const b = document.querySelector('button[aria-label="Word"]'); if (!b || b.disabled) return false; b.click(); return true;`),
    (clicked) => clicked,
    "the ribbon's Word button",
  );
  await until(() => host.run<boolean>("return !!document.querySelector('[data-convert-page]');"), (v) => v, "the Convert page");
  return host;
}

const clickConvert = (host: HostSession) =>
  host.run(`[...document.querySelectorAll('[data-convert-page] button')].find((b) => b.textContent === "Convert to Word and Save…").click();`);

const appWindows = async (host: HostSession) =>
  (await xdotool(host, "search", "--onlyvisible", "--name", "Nivra PDF Reader").catch(() => "")).split("\n").filter(Boolean);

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

describe.skipIf(officeToolsMissing)("Convert to Word in the real app", { timeout: 300_000 }, () => {
  it("saves through the native dialog a .docx that the office tools read with pdftotext's words", async () => {
    const file = "pdfjs-tracemonkey.pdf";
    const host = await openOnConvertPage(file);
    const before = await appWindows(host);
    await clickConvert(host);
    // Accept the dialog as a person would: it opens in the working folder with the name filled in.
    const opened = await until(() => appWindows(host), (w) => w.some((id) => !before.includes(id)), "the save dialog", 120_000);
    const dialog = opened.find((id) => !before.includes(id))!;
    await xdotool(host, "windowfocus", "--sync", dialog);
    await xdotool(host, "key", "--window", dialog, "Return");
    const target = join(host.dir, "pdfjs-tracemonkey.docx");
    await until(() => host.run<string>("return document.querySelector('.bs-result-path')?.textContent ?? '';"), (p) => p === target, "the saved result");

    const docx = new Uint8Array(await readFile(target));
    expect(packageProblems(docx)).toEqual([]);
    const words = wordsOf(run(PYTHON, ["-c", DOCX_TEXT, target]));
    const source = wordsOf(run("pdftotext", [join(host.dir, file), "-"]));
    // Page numbers become fields, and a few words split at line ends join; nearly all others come
    // back. The paper's two columns are rebuilt line by line across the page, so its reading order
    // differs from pdftotext's column order; the order is measured on one-column files elsewhere.
    const kept = wordsKept(source, words);
    console.log(`e2e Word export: ${source.length} pdftotext words, ${(kept * 100).toFixed(1)}% kept, ${(wordsInOrder(source, words) * 100).toFixed(1)}% in order`);
    expect(kept).toBeGreaterThanOrEqual(0.95);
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
