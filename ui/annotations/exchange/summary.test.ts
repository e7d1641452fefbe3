// The comment summary as poppler reads it: A4 pages, its title, and every comment's text intact.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { AnnotationItem } from "../../document/annotationItems";
import { pdfjs } from "../../document/pdfEngine";
import { corpusDir } from "../../testing/corpus";
import { infoOf, qpdfCheck, runTool, scratchDir, textOf, writeScratch } from "../../testing/externalPdfTools";
import { commentsTexts } from "../comments/commentsTexts";
import { writeAnnotationItems } from "../writer";
import { buildSummary, summaryEntries } from "./summary";

const dir = scratchDir();
const FONT_DIR = `${__dirname}/../../../assets/fonts`;
const fonts = async () => ({ regular: new Uint8Array(readFileSync(`${FONT_DIR}/NotoSans-Regular.ttf`)), bold: new Uint8Array(readFileSync(`${FONT_DIR}/NotoSans-Bold.ttf`)) });
const s = commentsTexts();
const labels = {
  title: s.summaryTitle,
  file: s.summaryFile,
  created: s.summaryCreated,
  count: s.summaryCount,
  page: s.page,
  unknownAuthor: s.unknownAuthor,
  kind: (subtype: string) => (s.subtypes as Record<string, string>)[subtype] ?? subtype,
};
const squash = (t: string) => t.replace(/\s+/g, " ").trim();

async function entriesOf(bytes: Uint8Array) {
  const doc = await pdfjs.getDocument({ data: bytes.slice() }).promise;
  try {
    return await summaryEntries(doc, (ms) => new Date(ms).toISOString());
  } finally {
    await doc.loadingTask.destroy();
  }
}

describe("comment summary", () => {
  it("lists the comments of the corpus file and unsaved Vietnamese notes, and poppler reads every text", async () => {
    const long = "Đoạn này cần viết lại cho rõ ràng hơn, ".repeat(12).trim();
    const items: AnnotationItem[] = [
      { id: "n1", page: 1, created: 0, kind: "note", color: "yellow", x: 100, y: 700, text: "Ghi chú: kiểm tra số liệu ở bảng 3" },
      { id: "h1", page: 2, created: 0, kind: "highlight", style: "highlight", color: "green", rects: [{ x1: 72, y1: 600, x2: 300, y2: 612 }], text: long },
    ];
    const source = await writeAnnotationItems(new Uint8Array(readFileSync(`${corpusDir}/pdfjs-comments.pdf`)), items, "Nguyễn Thị Lan", { fonts });
    const entries = await entriesOf(source);
    expect(entries.filter((e) => e.author === "Nguyễn Thị Lan")).toHaveLength(2);

    const bytes = await buildSummary(entries, "pdfjs-comments.pdf", labels, { fonts, now: "1/2/2026" });
    const path = writeScratch(dir, "summary.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    const info = infoOf(path);
    expect(info.Title).toBe("Comment Summary - pdfjs-comments.pdf");
    expect(info.Producer).toBe("Nivra PDF Reader");
    expect(info["Page size"]).toMatch(/^595\.28 x 841\.89/);

    const text = squash(textOf(path));
    for (const e of entries) if (e.text.trim()) expect(text).toContain(squash(e.text));
    expect(text).toContain(`${entries.length} comments`);
    const pages = Number(info.Pages);
    expect(text.replace(/ /g, "")).toContain(`${pages}/${pages}`);
    expect(runTool("pdffonts", [path]).stdout).toMatch(/\+NotoSans-Bold[\s\S]*\+NotoSans-Regular|\+NotoSans-Regular[\s\S]*\+NotoSans-Bold/);
  }, 60_000);
});
