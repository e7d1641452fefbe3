import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { damagedFixtures, basePdf, withUnlistedPage, type DamagedFixture } from "../../testing/damagedFixtures";
import { requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { pageObjectCount } from "./pageObjectCount";
import { repairPdf, surveyPageTree } from "./pdfRepair";

const dir = scratchDir();
// Made once, when the tests are collected; a missing qpdf fails here, loudly.
const fixtures: DamagedFixture[] = damagedFixtures(dir);
let base: Uint8Array;
/** The base file's page texts as poppler reads them. */
let truth: string[];

const pageTexts = (path: string) => {
  const r = runTool("pdftotext", ["-q", path, "-"]);
  return r.stdout.split("\f").slice(0, -1).map((t) => t.trim());
};
const pdfinfoPages = (path: string) => Number(/^Pages:\s+(\d+)/m.exec(runTool("pdfinfo", [path]).stdout)?.[1]);

beforeAll(() => {
  requireTools("qpdf", "pdftotext", "pdfinfo", "fix-qdf");
  const basePath = basePdf(dir);
  base = new Uint8Array(readFileSync(basePath));
  truth = pageTexts(basePath);
});

describe("repairing a damaged file", () => {
  it.each(fixtures.map((f) => [f.name, f] as const))("%s: rewritten whole, every surviving page back in order", (_name, fixture) => {
    const repaired = repairPdf(fixture.bytes);
    expect(repaired).not.toBeNull();
    const path = writeScratch(dir, "repaired.pdf", repaired!.bytes);
    // qpdf finds nothing to complain about, poppler counts the pages and reads each one's text.
    expect(runTool("qpdf", ["--check", path])).toMatchObject({ status: 0 });
    expect(pdfinfoPages(path)).toBe(truth.length);
    expect(repaired!.pageCount).toBe(truth.length);
    expect(pageTexts(path)).toEqual(truth.map((text, i) => (fixture.lost.includes(i) ? "" : text)));
  });

  it("tells a damaged page tree from a sound one, and a sound one stays as it is", () => {
    const damaged = ["recursive Kids", "Kids naming objects that are not pages", "a missing page object", "a /Count too large", "a /Count too small"];
    for (const f of fixtures) expect(surveyPageTree(f.bytes)?.damaged, f.name).toBe(damaged.includes(f.name));
    expect(surveyPageTree(base)).toMatchObject({ damaged: false });
    // A page the tree no longer lists (removed by an editor that left the object) is not brought back.
    const unlisted = withUnlistedPage(dir);
    expect(pageObjectCount(unlisted)).toBe(truth.length);
    expect(surveyPageTree(unlisted)).toMatchObject({ damaged: false });
    expect(surveyPageTree(unlisted)!.pages).toHaveLength(truth.length - 1);
  });

  it("counts the page objects a file spells out, and not the page tree's nodes", () => {
    expect(pageObjectCount(base)).toBe(pdfinfoPages(writeScratch(dir, "base-again.pdf", base)));
    const text = (s: string) => new Uint8Array(Buffer.from(s, "latin1"));
    expect(pageObjectCount(text("<</Type/Page>> <</Type /Pages>> <</Type\n/Page/Parent 1 0 R>> /Type /PageLabel"))).toBe(2);
  });

  it("gives up on what has no pages at all, quickly", () => {
    const noise = new Uint8Array(1 << 20).map((_, i) => (i * 7919) & 0xff);
    expect(repairPdf(noise)).toBeNull();
    expect(repairPdf(new Uint8Array(0))).toBeNull();
    expect(surveyPageTree(noise)).toBeNull();
  }, 10_000);
});
