// The incremental-update writer on small files made by qpdf: the input stays a prefix, the new
// section is of the input's kind, offsets hold (qpdf --check, qpdf --show-xref), and new numbers
// start above every number the file uses, even hidden ones.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { qpdf, qpdfCheck, requireTools, scratchDir } from "../../testing/externalPdfTools";
import { appendIncrementalUpdate, objectNumberFloor, previousStartXref, sectionIsTable } from "./incrementalUpdate";
import { loadDocument, readCrossReference } from "./pdfFile";
import { PdfRef, asciiBytes, dictOf, isName, latin1 } from "./pdfObjects";

const base = `%PDF-1.4
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Kids [3 0 R] /Count 1 >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>
endobj
`;

function tableFile(extra = "", size = 4, endWithLf = true): Uint8Array {
  const body = base + extra;
  const offsets = [...body.matchAll(/^(\d+) 0 obj/gm)].map((m) => [Number(m[1]), m.index!] as const);
  let xref = `xref\n0 ${size}\n0000000000 65535 f \n`;
  for (let n = 1; n < size; n++) {
    const at = offsets.find((o) => o[0] === n);
    xref += at ? `${String(at[1]).padStart(10, "0")} 00000 n \n` : "0000000000 00000 f \n";
  }
  const text = `${body}${xref}trailer\n<< /Size ${size} /Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\nstartxref\n${body.length}\n%%EOF${endWithLf ? "\n" : ""}`;
  return asciiBytes(text);
}

function streamFile(): Uint8Array {
  const dir = scratchDir();
  writeFileSync(join(dir, "in.pdf"), tableFile());
  qpdf(["--object-streams=generate", join(dir, "in.pdf"), join(dir, "out.pdf")]);
  return new Uint8Array(readFileSync(join(dir, "out.pdf")));
}

const obj = (num: number, text: string) => ({ num, gen: 0, body: asciiBytes(text) });

function check(bytes: Uint8Array): { status: number; xref: string; out: string } {
  const path = join(scratchDir(), "u.pdf");
  writeFileSync(path, bytes);
  const r = qpdfCheck(path);
  return { status: r.status, xref: qpdf(["--show-xref", path]).stdout, out: r.stdout + r.stderr };
}

describe("appendIncrementalUpdate", () => {
  requireTools("qpdf");

  it.each([
    ["classic table", () => tableFile(), true],
    ["file without a final line feed", () => tableFile("", 4, false), true],
    ["cross-reference stream", () => streamFile(), false],
  ])("appends to a %s", (_, make, table) => {
    const input = make();
    expect(sectionIsTable(input, previousStartXref(input))).toBe(table);
    const xref = readCrossReference(input);
    const floor = objectNumberFloor(input, xref);
    // qpdf renumbers when it packs object streams: find the page and its parent again.
    const loaded = loadDocument(input, xref);
    const [pageNum, pageObject] = [...loaded.objects].find(([, o]) => isName(dictOf(o.value)?.get("Type"), "Page"))!;
    const parent = dictOf(pageObject.value)!.get("Parent") as PdfRef;
    const page = obj(pageNum, `<< /Type /Page /Parent ${parent.num} 0 R /MediaBox [0 0 300 300] /Annots [${floor + 1} 0 R] >>`);
    const annot = obj(floor + 1, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
    const { bytes, kind, offsets } = appendIncrementalUpdate(input, [annot, page]);
    expect(kind).toBe(table ? "table" : "stream");
    expect(Buffer.from(bytes.subarray(0, input.length)).equals(Buffer.from(input))).toBe(true);
    const appended = latin1(bytes.subarray(input.length));
    if (input[input.length - 1] !== 0x0a) expect(appended.startsWith(`\n${pageNum} 0 obj`)).toBe(true);
    expect(appended).toContain(`/Prev ${previousStartXref(input)}`);
    expect(appended).toContain("/ID [<00112233445566778899aabbccddeeff>");
    if (table) expect(appended).toMatch(/xref\n0 1\n0000000000 65535 f\r\n3 \d\n/);
    else expect(appended).toMatch(new RegExp(`/Type /XRef /Size ${floor + 3} /Index \\[${pageNum} 1 ${floor + 1} 2\\] /W \\[1 4 2\\]`));
    for (const [num, at] of offsets) expect(latin1(bytes.subarray(at, at + 12))).toMatch(new RegExp(`^${num} 0 obj`));
    const judged = check(bytes);
    expect(judged.status, judged.out).toBe(0);
    expect(judged.xref).toMatch(new RegExp(`${floor + 1}/0: uncompressed; offset = ${offsets.get(floor + 1)}`));
  });

  it("numbers above a hidden object and an inflated /Size", () => {
    // Object 9 sits in the file but in no table; /Size in the trailer says 4.
    const hidden = tableFile("9 0 obj\n(hidden)\nendobj\n");
    expect(objectNumberFloor(hidden, readCrossReference(hidden))).toBe(9);
    const big = tableFile("", 12);
    expect(objectNumberFloor(big, readCrossReference(big))).toBe(11);
  });

  it("refuses bytes without a startxref", () => {
    expect(() => previousStartXref(asciiBytes("%PDF-1.4\n1 0 obj\n<<>>\nendobj\n"))).toThrow("NOT_PDF: startxref");
  });
});
