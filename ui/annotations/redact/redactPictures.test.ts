// Applied redaction judged by qpdf and poppler: the hidden word is gone from every place on the
// redacted page, the page is one JPEG, the other page is unchanged object for object, and the
// scan reports what lies outside the page as warnings.
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { qpdf, requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { AREA, WORD, redactionFixture } from "../../testing/redactFixtures";
import { nodeRedactDeps } from "../../testing/redactDeps";
import { redactAsPictures, splitTextByAreas } from "./redactPictures";

requireTools("qpdf", "pdftotext", "pdfimages");
const dir = scratchDir();
const countWord = (path: string) => (qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout.match(new RegExp(WORD, "g")) ?? []).length;
/** Form fields as qpdf reads them: full name and value. */
const fieldsOf = (path: string) =>
  (JSON.parse(qpdf(["--json", "--json-key=acroform", path]).stdout).acroform.fields as { fullname: string; value: string }[]).map((f) => [f.fullname, String(f.value).replace(/^u:/, "")]);
const pageText = (path: string, page: number) => runTool("pdftotext", ["-q", "-f", String(page), "-l", String(page), path, "-"]).stdout;

/** Page `page` alone, normalised by qpdf, so two files can be compared byte for byte. */
function normalisedPage(path: string, page: number): string {
  const out = join(dir, `page-${page}-${Math.random().toString(36).slice(2)}.pdf`);
  qpdf(["--empty", "--pages", path, String(page), "--", "--qdf", "--object-streams=disable", "--static-id", out]);
  return qpdf(["--qdf", "--object-streams=disable", "--static-id", out, "-"]).stdout;
}

describe("applying redaction as pictures", { timeout: 60_000 }, () => {
  let input: string;
  let fixture: Uint8Array;
  beforeAll(async () => {
    fixture = await redactionFixture();
    input = writeScratch(dir, "in.pdf", fixture);
    // The fixture really holds the word in the places the test is about.
    const holders = qpdf(["--qdf", "--object-streams=disable", input, "-"]).stdout.split("\n").filter((l) => l.includes(WORD));
    for (const place of ["/Alt", "/Contents", "/Title", "/Private", "/JS", "dc:title", "xdp:xdp"]) {
      expect(holders.some((l) => l.includes(place)), `${place} in ${holders.join(" | ")}`).toBe(true);
    }
    expect(pageText(input, 1)).toContain(WORD);
    expect(runTool("pdfinfo", [input]).stdout).toMatch(new RegExp(`Subject:.*${WORD}`));
    // The field value is written in hex, which only a reader decodes.
    expect(fieldsOf(input)).toContainEqual(["code", WORD]);
  });

  it("leaves no trace of the word anywhere once the outline and metadata are cleared too", async () => {
    const marks = new Map([[1, [AREA]]]);
    const { bytes, report } = await redactAsPictures(fixture, { marks, markTexts: [], clearing: { outlineWords: [WORD], metadataWords: [WORD] } }, nodeRedactDeps);
    const out = writeScratch(dir, "cleared.pdf", bytes);
    expect(report.leaks).toEqual([]);
    expect(report.warnings).toEqual([]);
    expect(runTool("qpdf", ["--check", out]).status).toBe(0);
    expect(countWord(out)).toBe(0);
    expect(pageText(out, 1)).not.toMatch(/secret/i);
    // Text outside the areas is in the picture, no longer as text.
    expect(pageText(out, 1).trim()).toBe("");
    const images = runTool("pdfimages", ["-list", "-f", "1", "-l", "1", out]).stdout.trim().split("\n").slice(2);
    expect(images).toHaveLength(1);
    expect(images[0]).toMatch(/\bjpeg\b/);
    expect(pageText(out, 2)).toBe(pageText(input, 2));
    expect(normalisedPage(out, 2)).toBe(normalisedPage(input, 2));
    // The field on page 1 left the form; the one on page 2 stayed with its value.
    expect(fieldsOf(out)).toEqual([["other", "keep"]]);
  });

  it("reports the outline title and the metadata as warnings when they are kept", async () => {
    const { bytes, report } = await redactAsPictures(fixture, { marks: new Map([[1, [AREA]]]), markTexts: [WORD] }, nodeRedactDeps);
    expect(report.leaks).toEqual([]);
    expect(new Set(report.warnings.map((w) => w.place.kind))).toEqual(new Set(["outline", "metadata"]));
    // Only the outline title and the document information still hold it.
    const normalised = qpdf(["--qdf", "--object-streams=disable", writeScratch(dir, "kept.pdf", bytes), "-"]).stdout;
    const lines = normalised.split("\n").filter((l) => l.includes(WORD));
    expect(lines.length).toBe(countWord(writeScratch(dir, "kept2.pdf", bytes)));
    expect(lines.every((l) => /\/Title|\/Subject|dc:/.test(l))).toBe(true);
  });

  it("keeps a link beside the area working and drops the page's own keys", async () => {
    const { bytes } = await redactAsPictures(fixture, { marks: new Map([[1, [AREA]]]), markTexts: [] }, nodeRedactDeps);
    const out = writeScratch(dir, "links.pdf", bytes);
    const show = (ref: string) => qpdf([`--show-object=${ref.split(" ")[0]}`, out]).stdout;
    const pageRef = (JSON.parse(qpdf(["--json", "--json-key=pages", out]).stdout) as { pages: { object: string }[] }).pages[0].object;
    const annots = [.../\/Annots \[([^\]]*)\]/.exec(show(pageRef))![1].matchAll(/(\d+) 0 R/g)].map((m) => show(m[1]));
    expect(annots).toHaveLength(1);
    expect(annots[0]).toMatch(/\/Subtype \/Link/);
    expect(annots[0]).toMatch(/\/Dest \[/);
    const qdf = qpdf(["--qdf", "--object-streams=disable", writeScratch(dir, "keys.pdf", bytes), "-"]).stdout;
    expect(qdf).not.toMatch(/\/PieceInfo|\/AA|\/StructParents|\/XFA/);
  });
});

describe("splitting page text by areas", () => {
  const run = (str: string, x: number, y: number, size = 10) => ({ str, transform: [size, 0, 0, size, x, y], width: str.length * size * 0.5, height: size });
  it.each([
    ["a word wholly inside", [run("SECRET", 100, 100)], { x1: 90, y1: 90, x2: 200, y2: 120 }, ["SECRET"], ""],
    ["half a run", [run("openSECRET", 100, 100)], { x1: 118, y1: 90, x2: 200, y2: 120 }, ["SECRET"], "open"],
    ["nothing inside", [run("public", 100, 100)], { x1: 300, y1: 300, x2: 400, y2: 400 }, [], "public"],
  ])("%s", (_name, items, area, inside, outside) => {
    const split = splitTextByAreas(items, [area]);
    expect(split.inside).toEqual(inside);
    expect(split.outside.trim()).toBe(outside);
  });
});
