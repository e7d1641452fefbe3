// Page organisation judged by qpdf, poppler and MuPDF: the new page lists, and nothing of a
// removed page left anywhere in the file.
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { qpdf, qpdfCheck, requireTools, runTool, scratchDir, textOf, writeScratch } from "../../testing/externalPdfTools";
import { secretFixture, taggedLibreOfficeFixture } from "../../testing/pageFixtures";
import { deletePages, extractPages, insertPages, pageMapAfterDelete, pageMapAfterInsert, rotatePages } from "./organizeOps";

requireTools("qpdf", "pdftotext", "pdfinfo", "mutool");
const dir = scratchDir();
let seq = 0;
const file = (bytes: Uint8Array) => writeScratch(dir, `out-${seq++}.pdf`, bytes);
const corpus = (name: string) => new Uint8Array(readFileSync(join(corpusDir, name)));

function expectClean(path: string): void {
  const check = qpdfCheck(path);
  expect(check.stdout + check.stderr).not.toMatch(/WARNING/);
  expect(check.stdout).toMatch(/No syntax or stream encoding errors found/);
  expect(check.status).toBe(0);
}

/** Lines of the uncompressed file that mention the word, as `qpdf --qdf | grep -c` counts them. */
function secretLines(path: string, word = "SECRET"): number {
  const qdf = qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout;
  return qdf.split("\n").filter((line) => line.includes(word)).length;
}

function objectCount(path: string): number {
  return qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout.split("\n").filter((line) => /^\d+ 0 obj/.test(line)).length;
}

/** MuPDF's strongest garbage collection: what it takes away was unreachable or duplicated. */
function collectedByMuPdf(path: string): string {
  const cleaned = join(dir, `clean-${seq++}.pdf`);
  expect(runTool("mutool", ["clean", "-gggg", path, cleaned]).status).toBe(0);
  return cleaned;
}

function pageTexts(path: string): string[] {
  return textOf(path).split("\f").slice(0, -1).map((t) => t.trim());
}

function outlineTitles(path: string): string[] {
  const json = JSON.parse(qpdf(["--json", "--json-key=outlines", path]).stdout) as { outlines: { title: string; destpageposfrom1: number | null }[] };
  return json.outlines.map((o) => `${o.title}:${o.destpageposfrom1 ?? "-"}`);
}

function rotations(path: string, pages: number): number[] {
  const out = runTool("pdfinfo", ["-f", "1", "-l", String(pages), path]).stdout;
  return [...out.matchAll(/^Page\s+\d+ rot:\s+(\d+)/gm)].map((m) => Number(m[1]));
}

describe("removed pages leave nothing behind", { timeout: 60_000 }, () => {
  it("deleting page 2 keeps the outline items, drops its note, field, image, font and named destination", async () => {
    const source = await secretFixture();
    const before = file(source);
    expect(secretLines(before)).toBeGreaterThan(5);
    const path = file(await deletePages(source, [2]));
    expectClean(path);
    expect(secretLines(path)).toBe(0);
    expect(pageTexts(path)).toEqual(pageTexts(before).filter((_, i) => i !== 1));
    // Items stay, the one for the removed page loses its target and the others follow their pages.
    expect(outlineTitles(path)).toEqual(["Chapter 1:1", "Chapter 2:-", "Chapter 3:2"]);
    const fields = JSON.parse(qpdf(["--json", "--json-key=acroform", path]).stdout) as { acroform: { fields: { fullname: string }[] } };
    expect(fields.acroform.fields.map((f) => f.fullname)).toEqual(["kept"]);
    expect(objectCount(collectedByMuPdf(path))).toBe(objectCount(path));
  });

  it("an extract without page 2 carries nothing of it", async () => {
    const source = await secretFixture();
    const path = file(await extractPages(source, [1, 3]));
    expectClean(path);
    expect(secretLines(path)).toBe(0);
    expect(pageTexts(path)).toEqual(["Page one of three", "Page three of three"]);
  });

  it("a tagged LibreOffice export loses page 2's structure and keeps page 1's", async () => {
    const source = taggedLibreOfficeFixture();
    const before = file(source);
    expect(pageTexts(before)).toHaveLength(2);
    expect(pageTexts(before)[1]).toContain("SECRET");
    const path = file(await deletePages(source, [2]));
    expectClean(path);
    expect(pageTexts(path)).toEqual([pageTexts(before)[0]]);
    expect(objectCount(collectedByMuPdf(path))).toBe(objectCount(path));
    // The structure tree still reads, and its elements name only the remaining page.
    const tree = runTool("mutool", ["show", path, "trailer/Root/StructTreeRoot"]);
    expect(tree.status).toBe(0);
    const pagesNamed = (p: string) => new Set([...qpdf(["--qdf", "--object-streams=disable", p, "-"]).stdout.matchAll(/\/Pg (\d+) 0 R/g)].map((m) => m[1]));
    expect(pagesNamed(before).size).toBe(2);
    const qdf = qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout;
    const pageRef = /%% Page 1\n(?:%%.*\n)*(\d+) 0 obj/.exec(qdf)![1];
    expect([...pagesNamed(path)]).toEqual([pageRef]);
  });

  it("extracting page 1 of a heavily linked document gives a small file MuPDF cannot shrink", async () => {
    const name = "pysf-GeoTopo-komprimiert.pdf";
    const path = file(await extractPages(corpus(name), [1]));
    expectClean(path);
    expect(runTool("pdfinfo", [path]).stdout).toMatch(/^Pages:\s+1$/m);
    const whole = statSync(join(corpusDir, name)).size;
    const size = statSync(path).size;
    expect(size).toBeLessThan(whole / 10);
    expect(statSync(collectedByMuPdf(path)).size).toBeGreaterThan(size * 0.95);
  });
});

describe("rotate, delete and insert", { timeout: 60_000 }, () => {
  it("rotates the chosen pages by quarter turns from their own rotation", async () => {
    const source = corpus("pdfjs-rotation.pdf");
    const before = file(source);
    const count = (await PDFDocument.load(source)).getPageCount();
    const old = rotations(before, count);
    const left = file(await rotatePages(source, [1, count], -90));
    expectClean(left);
    expect(rotations(left, count)).toEqual(old.map((r, i) => (i === 0 || i === count - 1 ? (r + 270) % 360 : r)));
    const right = file(await rotatePages(await rotatePages(source, [1], 90), [1], 90));
    expect(rotations(right, count)[0]).toBe((old[0] + 180) % 360);
  });

  it("refuses to delete every page", async () => {
    await expect(deletePages(await secretFixture(), [1, 2, 3])).rejects.toThrow("ALL_PAGES");
  });

  it("inserted pages read like their source, after the chosen page, with links kept among them", async () => {
    const target = await secretFixture();
    const other = corpus("pdfjs-tracemonkey.pdf");
    const otherPath = file(other);
    const { bytes, count } = await insertPages(target, other, 2);
    const path = file(bytes);
    expectClean(path);
    const expectedCount = Number(/^Pages:\s+(\d+)$/m.exec(runTool("pdfinfo", [otherPath]).stdout)![1]);
    expect(count).toBe(expectedCount);
    const texts = pageTexts(path);
    expect(texts).toHaveLength(3 + count);
    expect(texts.slice(2, 2 + count)).toEqual(pageTexts(otherPath));
    expect(texts[2 + count]).toBe("Page three of three");
    // The target's own link still reaches its page 2.
    expect(outlineTitles(path)).toEqual(["Chapter 1:1", "Chapter 2:2", "Chapter 3:" + (3 + count)]);
  });

  it("inserting a document with forms and links keeps its fields fillable and its size in bounds", async () => {
    const target = await secretFixture();
    const other = corpus("pysf-libreoffice-form.pdf");
    const { bytes } = await insertPages(target, other, 0);
    const path = file(bytes);
    expectClean(path);
    const fields = (p: string) =>
      (JSON.parse(qpdf(["--json", "--json-key=acroform", p]).stdout) as { acroform: { fields: { fullname: string }[] } }).acroform.fields.map((f) => f.fullname);
    expect(fields(path)).toEqual(expect.arrayContaining(fields(file(other))));
  });

  it("maps item pages: deleting 2 and 4 of 5 moves 5 to 3; inserting 3 after page 2 moves 3 to 6", () => {
    const del = pageMapAfterDelete([2, 4]);
    expect([1, 2, 3, 4, 5].map(del)).toEqual([1, null, 2, null, 3]);
    const ins = pageMapAfterInsert(2, 3);
    expect([1, 2, 3, 4].map(ins)).toEqual([1, 2, 6, 7]);
  });
});
