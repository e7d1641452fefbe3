// Appending through the file's own cross-reference data, over every shape of it qpdf can make (and a
// hybrid one built from qpdf's output): the input stays a prefix (cmp), qpdf finds no new fault,
// the annotation lands on the intended page by qpdf's count, and only a small part of the file is read.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFName, type PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { qpdf, qpdfCheck, requireTools, runTool, scratchDir } from "../../testing/externalPdfTools";
import { previousStartXref, sectionIsTable } from "./incrementalUpdate";
import { readCrossReference } from "./pdfFile";
import { asciiBytes, latin1 } from "./pdfObjects";
import { loadForUpdate, objectsReadOnDemand, saveAsUpdate } from "./updateWriting";

/** Five pages under two intermediate nodes (3 + 2), the media box inherited from the root. */
function nestedTree(): Uint8Array {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 300 400] >>",
    "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>",
    "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 >>",
    ...[3, 3, 3, 4, 4].map((parent, i) => `<< /Type /Page /Parent ${parent} 0 R /Contents ${10 + i} 0 R >>`),
    ...[1, 2, 3, 4, 5].map((n) => `<< /Length 22 >>\nstream\nBT /F1 9 Tf (p${n}) Tj ET\nendstream`),
  ];
  let body = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const offsets: number[] = [];
  objects.forEach((o, i) => {
    offsets.push(body.length);
    body += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xrefAt = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  return asciiBytes(body);
}

function throughQpdf(input: Uint8Array, ...args: string[]): Uint8Array {
  const dir = scratchDir();
  writeFileSync(join(dir, "in.pdf"), input);
  qpdf([...args, join(dir, "in.pdf"), join(dir, "out.pdf")]);
  return new Uint8Array(readFileSync(join(dir, "out.pdf")));
}

/**
 * A classic table that names only the uncompressed objects and points with /XRefStm at the stream
 * that names the rest: the layout some writers use so that old readers still open the file.
 */
function hybrid(): Uint8Array {
  const packed = throughQpdf(nestedTree(), "--object-streams=generate");
  const xref = readCrossReference(packed);
  const stmAt = previousStartXref(packed);
  const direct = [...xref.entries].filter(([, e]) => e.type === 1).sort((a, b) => a[0] - b[0]);
  let table = "xref\n0 1\n0000000000 65535 f \n";
  for (const [num, e] of direct) table += `${num} 1\n${String((e as { offset: number }).offset).padStart(10, "0")} 00000 n \n`;
  const size = xref.trailer.get("Size") as number;
  const root = xref.trailer.get("Root") as { num: number };
  const tableAt = packed.length;
  table += `trailer\n<< /Size ${size} /Root ${root.num} 0 R /XRefStm ${stmAt} >>\nstartxref\n${tableAt}\n%%EOF\n`;
  const out = new Uint8Array(packed.length + table.length);
  out.set(packed);
  out.set(asciiBytes(table), packed.length);
  return out;
}

/** Per page, in page order: how many annotations qpdf finds. */
function annotCounts(bytes: Uint8Array): number[] {
  const path = join(scratchDir(), "a.pdf");
  writeFileSync(path, bytes);
  type Objects = Record<string, { value?: Record<string, unknown> | unknown[] }>;
  const json = JSON.parse(runTool("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", path]).stdout) as { pages: { object: string }[]; qpdf: [unknown, Objects] };
  const objects = json.qpdf[1];
  return json.pages.map((p) => {
    const annots = (objects[`obj:${p.object}`].value as Record<string, unknown>)["/Annots"];
    const list = typeof annots === "string" ? objects[`obj:${annots}`].value : annots;
    return Array.isArray(list) ? list.length : 0;
  });
}

function objectCount(bytes: Uint8Array): number {
  const path = join(scratchDir(), "n.pdf");
  writeFileSync(path, bytes);
  return qpdf(["--show-xref", path]).stdout.split("\n").filter((l) => /^\d+\/\d+: (uncompressed|compressed)/.test(l)).length;
}

function annotate(doc: PDFDocument, pageIndex: number): void {
  const ctx = doc.context;
  const page = doc.getPage(pageIndex);
  const ref = ctx.register(ctx.obj({ Type: "Annot", Subtype: "Square", Rect: [10, 10, 60, 60], C: [1, 0, 0], P: page.ref }));
  page.node.addAnnot(ref);
}

async function appendOne(input: Uint8Array, pageIndex: number): Promise<{ out: Uint8Array; read: number | undefined }> {
  const doc = await loadForUpdate(input);
  annotate(doc, pageIndex);
  const read = objectsReadOnDemand(doc);
  return { out: await saveAsUpdate(doc), read };
}

function judge(input: Uint8Array, out: Uint8Array): void {
  const dir = scratchDir();
  writeFileSync(join(dir, "before.pdf"), input);
  writeFileSync(join(dir, "after.pdf"), out);
  expect(runTool("cmp", ["-n", String(input.length), join(dir, "before.pdf"), join(dir, "after.pdf")]).status).toBe(0);
  // No new complaint; a linearized input stops being linearized, which ends its hint warnings.
  const after = qpdfCheck(join(dir, "after.pdf"));
  expect([0, qpdfCheck(join(dir, "before.pdf")).status], after.stdout + after.stderr).toContain(after.status);
}

describe("appending through the file's cross-reference data", () => {
  requireTools("qpdf", "cmp");

  it.each([
    ["classic table", () => nestedTree()],
    ["cross-reference stream with object streams", () => throughQpdf(nestedTree(), "--object-streams=generate")],
    ["hybrid table and stream", hybrid],
    ["linearized", () => throughQpdf(nestedTree(), "--linearize")],
    ["linearized with object streams", () => throughQpdf(nestedTree(), "--linearize", "--object-streams=generate")],
  ])("%s: each save lands on its page, and a second save chains to the first", async (_, make) => {
    const input = make();
    const inputPath = join(scratchDir(), "in.pdf");
    writeFileSync(inputPath, input);
    expect(qpdfCheck(inputPath).status).toBe(0);
    const before = annotCounts(input);
    const { out, read } = await appendOne(input, 3);
    expect(read).toBeGreaterThan(0);
    judge(input, out);
    const tail = latin1(out.subarray(input.length));
    expect(tail.includes("/Type /XRef")).toBe(!sectionIsTable(input, previousStartXref(input)));
    expect(tail).toContain(`/Prev ${previousStartXref(input)}`);
    expect(annotCounts(out)).toEqual(before.map((n, i) => n + (i === 3 ? 1 : 0)));

    // A chain of updates: the second save reads the first one's section.
    const second = await appendOne(out, 1);
    expect(second.read).toBeGreaterThan(0);
    judge(out, second.out);
    expect(annotCounts(second.out)).toEqual(before.map((n, i) => n + (i === 3 || i === 1 ? 1 : 0)));
  });

  it("reads only the path to the page it changes", async () => {
    // 56 pages in one flat tree, as qpdf writes it: page 50 takes the catalog, the tree, the page.
    const book = join(corpusDir, "pdfjs-tracemonkey.pdf");
    const dir = scratchDir();
    qpdf(["--empty", "--pages", book, book, book, book, "--", join(dir, "many.pdf")]);
    const input = new Uint8Array(readFileSync(join(dir, "many.pdf")));
    const pages = annotCounts(input).length;
    const { out, read } = await appendOne(input, pages - 7);
    judge(input, out);
    expect(annotCounts(out)[pages - 7]).toBe(annotCounts(input)[pages - 7] + 1);
    expect(read! * 10).toBeLessThan(objectCount(input));
  });

  it("a file whose cross-reference data needs repair is loaded whole", async () => {
    // The startxref points into the middle of an object: readers rebuild the table by scanning.
    const text = latin1(nestedTree()).replace(/startxref\n\d+/, "startxref\n40");
    const input = asciiBytes(text);
    const { out, read } = await appendOne(input, 3);
    expect(read).toBeUndefined();
    expect(out.subarray(0, input.length)).toEqual(input);
    expect(annotCounts(out)[3]).toBe(1);
  });

  it("a replaced object read on demand is written back whole", async () => {
    // Changing an entry of a page reached through the tree rewrites that page and nothing else.
    const input = nestedTree();
    const doc = await loadForUpdate(input);
    const page = doc.getPage(4);
    page.node.set(PDFName.of("Rotate"), doc.context.obj(90));
    const out = await saveAsUpdate(doc);
    const tail = latin1(out.subarray(input.length));
    expect([...tail.matchAll(/^(\d+) 0 obj/gm)].map((m) => Number(m[1]))).toEqual([page.ref.objectNumber]);
    const path = join(scratchDir(), "r.pdf");
    writeFileSync(path, out);
    expect(qpdfCheck(path).status).toBe(0);
    const json = JSON.parse(runTool("qpdf", ["--json", "--json-key=pages", path]).stdout) as { pages: { object: string }[] };
    const rotated = JSON.parse(runTool("qpdf", ["--json", "--json-key=qpdf", path]).stdout).qpdf[1][`obj:${json.pages[4].object}`].value["/Rotate"];
    expect(rotated).toBe(90);
  });
});
