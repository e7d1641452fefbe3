// FDF export and import, judged by qpdf and MuPDF: layout, round trips with threads, hostile files.
import { readFileSync } from "node:fs";
import { PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import type { AnnotationItem } from "../../document/annotationItems";
import { pdfjs } from "../../document/pdfEngine";
import { corpusDir } from "../../testing/corpus";
import { qpdfCheck, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { readFileComments } from "../comments/fileComments";
import { addReplyBytes } from "../comments/replyWriter";
import { writeAnnotationItems } from "../writer";
import { exportFdf, importFdf } from "./fdf";

const dir = scratchDir();
const FONT_DIR = `${__dirname}/../../../assets/fonts`;
const fonts = async () => ({ regular: new Uint8Array(readFileSync(`${FONT_DIR}/NotoSans-Regular.ttf`)), bold: new Uint8Array(readFileSync(`${FONT_DIR}/NotoSans-Bold.ttf`)) });
const clean = () => new Uint8Array(readFileSync(`${corpusDir}/pdfjs-tracemonkey.pdf`));

async function comments(bytes: Uint8Array) {
  const doc = await pdfjs.getDocument({ data: bytes.slice() }).promise;
  try {
    return await readFileComments(doc);
  } finally {
    await doc.loadingTask.destroy();
  }
}

/** Page, kind, text and replies of every comment: what must survive a round trip. */
const shape = (list: Awaited<ReturnType<typeof comments>>) =>
  list.map((c) => ({ page: c.page, subtype: c.subtype, text: c.text, author: c.author, state: c.state, replies: c.replies.map((r) => r.text) }));

const items: AnnotationItem[] = [
  { id: "n1", page: 1, created: 0, kind: "note", color: "yellow", x: 100, y: 700, text: "Ghi chú tiếng Việt" },
  { id: "h1", page: 2, created: 0, kind: "highlight", style: "highlight", color: "green", rects: [{ x1: 72, y1: 600, x2: 300, y2: 612 }], text: "marked" },
  { id: "t1", page: 3, created: 0, kind: "textbox", rect: { x1: 100, y1: 400, x2: 300, y2: 440 }, text: "Hộp chữ", color: "blue", size: 12 },
  { id: "i1", page: 3, created: 0, kind: "ink", paths: [[{ x: 10, y: 10 }, { x: 50, y: 60 }]], color: "red", width: 2 },
];

async function commented(): Promise<Uint8Array> {
  let bytes = await writeAnnotationItems(clean(), items, "Lan", { fonts });
  const [note] = await comments(bytes);
  bytes = await addReplyBytes(bytes, 1, note.id, { type: "reply", text: "Trả lời" }, "Minh");
  bytes = await addReplyBytes(bytes, 1, note.id, { type: "status", state: "Accepted", contents: "Minh set status to Accepted" }, "Minh");
  return bytes;
}

describe("FDF export", () => {
  it("writes an FDF header, a classic cross-reference table and no object streams, which MuPDF reads", async () => {
    const { bytes, count } = await exportFdf(await commented(), "tracemonkey");
    expect(count).toBe(items.length + 2);
    const text = new TextDecoder("latin1").decode(bytes);
    expect(text.startsWith("%FDF-1.2")).toBe(true);
    expect(text).toMatch(/\nxref\n0 \d+\n0000000000 65535 f/);
    expect(text).not.toContain("/ObjStm");
    expect(text).not.toContain("/XRef");
    const path = writeScratch(dir, "out.fdf", bytes);
    const trailer = runTool("mutool", ["show", path, "trailer"]);
    expect(trailer.status).toBe(0);
    const annots = runTool("mutool", ["show", path, "trailer/Root/FDF/Annots"]);
    expect(annots.stdout.match(/\d+ 0 R/g)).toHaveLength(count);
  }, 60_000);

  it("links and form fields alone are no comments", async () => {
    const form = new Uint8Array(readFileSync(`${corpusDir}/pdfjs-textfields.pdf`));
    expect((await exportFdf(form, "f")).count).toBe(0);
  });
});

describe("FDF import", () => {
  it("a clean copy gets the same comments and threads back, and importing again adds nothing", async () => {
    const source = await commented();
    const { bytes: fdf } = await exportFdf(source, "tracemonkey");
    const { bytes, count } = await importFdf(clean(), fdf);
    expect(count).toBe(items.length + 2);
    expect(shape(await comments(bytes))).toEqual(shape(await comments(source)));
    const path = writeScratch(dir, "imported.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    // MuPDF sees the same number of replies pointing at comments.
    const irts = (p: string) => (runTool("qpdf", ["--qdf", "--object-streams=disable", p, "-"]).stdout.match(/\/IRT \d+ 0 R/g) ?? []).length;
    expect(irts(path)).toBe(irts(writeScratch(dir, "source.pdf", source)));

    const again = await importFdf(bytes, fdf);
    expect(again.count).toBe(0);
  }, 60_000);

  it.each([
    ["random bytes", "hello world"],
    ["a PDF without /FDF", null],
    ["a truncated FDF", "%FDF-1.2\n1 0 obj\n<<"],
  ])("refuses %s with NOT_FDF", async (_, text) => {
    const bytes = text === null ? await (await PDFDocument.create()).save() : new TextEncoder().encode(text);
    await expect(importFdf(clean(), bytes)).rejects.toThrow("NOT_FDF");
  });

  it("a hostile FDF brings no scripts, launches or other active content", async () => {
    const hostile = [
      "%FDF-1.2",
      "1 0 obj << /FDF << /Annots [2 0 R 3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >> >> endobj",
      "2 0 obj << /Type /Annot /Subtype /Text /Page 0 /Rect [10 10 30 30] /Contents (kept) /A << /S /JavaScript /JS (app.alert(1)) >> /AA << /O 8 0 R >> /OC 9 0 R >> endobj",
      "3 0 obj << /Type /Annot /Subtype /Link /Page 0 /Rect [10 10 30 30] /A << /S /Launch /F (calc.exe) >> >> endobj",
      "4 0 obj << /Type /Annot /Subtype /Screen /Page 0 /Rect [10 10 30 30] /A 8 0 R >> endobj",
      "5 0 obj << /Type /Annot /Subtype /RichMedia /Page 0 /Rect [10 10 30 30] >> endobj",
      "6 0 obj << /Type /Annot /Subtype /Square /Page 0 /Rect [40 40 90 90] /Contents (square) /AP << /N 10 0 R >> /Foo << /S /Launch /F (evil.exe) >> >> endobj",
      "7 0 obj << /Type /Annot /Subtype /Widget /Page 0 /Rect [1 1 2 2] /AA << /K 8 0 R >> >> endobj",
      "8 0 obj << /Type /Action /S /JavaScript /JS (this.exportDataObject()) >> endobj",
      "9 0 obj << /Type /OCG /Name (x) >> endobj",
      "10 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length 8 /Resources << /Next << /S /JavaScript /JS (x) >> >> >> stream\n0 0 m S\nendstream endobj",
      "trailer << /Root 1 0 R >>",
      "%%EOF",
    ].join("\n");
    const { bytes, count } = await importFdf(clean(), new TextEncoder().encode(hostile));
    expect(count).toBe(2);
    const path = writeScratch(dir, "hostile.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    const qdf = runTool("qpdf", ["--qdf", "--object-streams=disable", path, "-"]).stdout;
    // Whole names only: the corpus file's fonts carry keys such as /AAPL:AA.
    for (const word of ["JS", "JavaScript", "Launch", "AA", "OC", "RichMedia", "Screen"]) expect(qdf).not.toMatch(new RegExp(`/${word}(?![A-Za-z0-9:])`));
    expect(shape(await comments(bytes)).map((c) => c.text)).toEqual(expect.arrayContaining(["kept", "square"]));
  }, 60_000);

  it("an annotation that drags along too many objects refuses the import", async () => {
    const many = Array.from({ length: 2100 }, (_, i) => `${i + 10} 0 obj << /N ${i} >> endobj`);
    const refs = Array.from({ length: 2100 }, (_, i) => `${i + 10} 0 R`).join(" ");
    const fdf = ["%FDF-1.2", "1 0 obj << /FDF << /Annots [2 0 R] >> >> endobj", `2 0 obj << /Subtype /Text /Page 0 /Rect [0 0 9 9] /Foo [${refs}] >> endobj`, ...many, "trailer << /Root 1 0 R >>"];
    await expect(importFdf(clean(), new TextEncoder().encode(fdf.join("\n")))).rejects.toThrow("FDF_TOO_LARGE");
  });
});
