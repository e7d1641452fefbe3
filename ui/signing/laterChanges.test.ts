// What changed after signing, on corpus files and on hostile updates appended here to signed
// files: an object replaced, a page given new content, an overlay on a certified file, a second
// cross-reference chain that skips the signed revision. qpdf reads the files to find the objects.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { qpdf, qpdfCheck, requireTools, scratchDir, writeScratch } from "../testing/externalPdfTools";
import { verifyPdfSignatures, type SignatureResult } from "./pdfVerify";

const load = (file: string) => new Uint8Array(readFileSync(join(corpusDir, file)));
const check = async (bytes: Uint8Array) => verifyPdfSignatures(bytes);

/** Appends an incremental update with `objects`; `prev` null leaves the chain without /Prev. */
function appendUpdate(bytes: Uint8Array, objects: [number, string][], prev?: number | null): Uint8Array {
  const text = Buffer.from(bytes).toString("latin1");
  const lastXref = Number(/startxref\s+(\d+)\s*%%EOF\s*$/.exec(text)![1]);
  const size = Math.max(...[...text.matchAll(/\/Size\s+(\d+)/g)].map((m) => Number(m[1])), ...objects.map(([n]) => n + 1));
  let tail = "\n";
  const offsets: [number, number][] = [];
  for (const [num, body] of objects) {
    offsets.push([num, bytes.length + tail.length]);
    tail += `${num} 0 obj\n${body}\nendobj\n`;
  }
  const xrefAt = bytes.length + tail.length;
  tail += "xref\n";
  for (const [num, offset] of offsets) tail += `${num} 1\n${String(offset).padStart(10, "0")} 00000 n \n`;
  const root = /\/Root\s+(\d+\s+\d+\s+R)/.exec(text)![1];
  const prevEntry = prev === null ? "" : ` /Prev ${prev ?? lastXref}`;
  tail += `trailer\n<< /Size ${size} /Root ${root}${prevEntry} >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  return new Uint8Array(Buffer.concat([bytes, Buffer.from(tail, "latin1")]));
}

interface PageInfo {
  object: number;
  contents: number[];
}

function firstPage(path: string): PageInfo {
  const json = JSON.parse(qpdf(["--json", "--json-key=pages", path]).stdout) as { pages: { object: string; contents: string[] }[] };
  const page = json.pages[0];
  return { object: Number(page.object.split(" ")[0]), contents: page.contents.map((c) => Number(c.split(" ")[0])) };
}

/** The object as qpdf prints it, for a redefinition that keeps everything else. */
const showObject = (path: string, num: number) => qpdf([`--show-object=${num}`, path]).stdout.trim();

function nextNumber(bytes: Uint8Array): number {
  const text = Buffer.from(bytes).toString("latin1");
  return Math.max(...[...text.matchAll(/\/Size\s+(\d+)/g)].map((m) => Number(m[1])));
}

const stream = (content: string, extra = "") => `<< /Length ${content.length}${extra} >>\nstream\n${content}\nendstream`;

describe("changes after signing", () => {
  let dir: string;
  beforeAll(() => {
    requireTools("qpdf");
    dir = scratchDir();
  });

  it.each([
    ["nsp-signed-twice.pdf", ["signatureAdded"]],
    ["pyhanko-form-update-override-appearance-stream.pdf", ["formFilled", "signatureAdded"]],
    ["pyhanko-pades-lta-dss-indirect-arrs-test.pdf", ["signatureAdded"]],
    ["pyhanko-tail-uncovered.pdf", ["other"]],
  ])("%s: the first signature's later changes are allowed ones", async (file, expected) => {
    const [first] = await check(load(file));
    for (const kind of expected) expect(first.later?.changes).toContain(kind);
    expect(first.later?.notAllowed).toEqual([]);
    expect(first.later?.attacks.filter((a) => a !== "coverage")).toEqual([]);
  });

  it("flags a byte range that stops before its revision ends", async () => {
    const [s] = await check(load("pyhanko-tail-uncovered.pdf"));
    expect(s.later?.attacks).toEqual(["coverage"]);
  });

  describe("hostile updates to a signed file", () => {
    const base = join(corpusDir, "nsp-signed-once.pdf");
    const signed = load("nsp-signed-once.pdf");
    const expectFlag = (s: SignatureResult, change: string, attack?: string) => {
      expect(s.signatureOk).toBe(true);
      expect(s.later?.changes).toContain(change);
      expect(s.later?.notAllowed).toContain(change);
      if (attack) expect(s.later?.attacks).toContain(attack);
    };

    it("an object of the signed revision replaced afterwards (shadow replace)", async () => {
      const page = firstPage(base);
      const bytes = appendUpdate(signed, [[page.contents[0], stream("BT /F1 24 Tf 72 700 Td (Pay 1,000,000) Tj ET")]]);
      expect(qpdfCheck(writeScratch(dir, "replaced.pdf", bytes)).status).not.toBe(2); // 3: warnings the signed file already had
      const [s] = await check(bytes);
      expectFlag(s, "contentChanged", "replacedObject");
      expect(s.status).toBe("warning");
    });

    it("a page given a new content stream (incremental saving attack)", async () => {
      const page = firstPage(base);
      const added = nextNumber(signed);
      const dict = showObject(base, page.object).replace(/\/Contents\s+(\[[^\]]*\]|\d+ \d+ R)/, `/Contents [${page.contents.map((c) => `${c} 0 R`).join(" ")} ${added} 0 R]`);
      const bytes = appendUpdate(signed, [[added, stream("BT /F1 24 Tf 72 600 Td (Added) Tj ET")], [page.object, dict]]);
      expect(qpdfCheck(writeScratch(dir, "added.pdf", bytes)).status).not.toBe(2); // 3: warnings the signed file already had
      const [s] = await check(bytes);
      expectFlag(s, "contentChanged");
    });

    it("a second cross-reference chain that skips the signed revision makes the signature invalid", async () => {
      const text = Buffer.from(signed).toString("latin1");
      // The /Prev of the signed revision's own trailer: the chain now jumps over that revision.
      const before = Number([...text.matchAll(/\/Prev\s+(\d+)/g)].pop()![1]);
      const page = firstPage(base);
      const bytes = appendUpdate(signed, [[page.contents[0], stream("BT /F1 24 Tf 72 700 Td (Other) Tj ET")]], before);
      const results = await check(bytes);
      expect(results.length).toBeGreaterThan(0);
      for (const s of results) {
        expect(s.later?.attacks).toContain("hiddenRevision");
        expect(s.status).toBe("invalid");
      }
    });
  });

  it("an overlay annotation on a certified file that allows no changes (shadow hide)", async () => {
    const file = "pyhanko-certified-with-indirect-refs-in-dir.pdf";
    const path = join(corpusDir, file);
    const signed = load(file);
    const [original] = await check(signed);
    expect(original.docMdp).toBe(1);
    const page = firstPage(path);
    const annot = nextNumber(signed);
    const look = annot + 1;
    const shown = showObject(path, page.object);
    const dict = /\/Annots\s*\[/.test(shown)
      ? shown.replace(/\/Annots\s*\[/, `/Annots [ ${annot} 0 R `)
      : shown.replace(/>>\s*$/, ` /Annots [${annot} 0 R] >>`);
    const bytes = appendUpdate(signed, [
      [look, stream("1 1 1 rg 0 0 300 100 re f", " /Type /XObject /Subtype /Form /BBox [0 0 300 100]")],
      [annot, `<< /Type /Annot /Subtype /Square /Rect [50 600 350 700] /F 4 /AP << /N ${look} 0 R >> >>`],
      [page.object, dict],
    ]);
    expect(qpdfCheck(writeScratch(scratchDir(), "overlay.pdf", bytes)).status).not.toBe(2); // 3: warnings the signed file already had
    const [s] = await check(bytes);
    expect(s.later?.notAllowed).toContain("annotationsAdded");
    expect(s.later?.attacks).toContain("overlay");
    expect(s.status).toBe("warning");
  });
});
