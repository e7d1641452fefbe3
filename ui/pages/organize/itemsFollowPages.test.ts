// Unsaved items move with their pages through page edits: a highlight stays on its words after
// other pages go, items on removed pages go, and Undo brings both back.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { annotations, registerDocumentReplacer, resetAnnotationsForTests } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { applyDocumentEdit, registerEditHost } from "../../document/documentEdit";
import { corpusDir } from "../../testing/corpus";
import { runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { deletePages, insertPages, pageMapAfterDelete, pageMapAfterInsert } from "./organizeOps";

const dir = scratchDir();
const ID = "doc-1";
let current: Uint8Array;

beforeEach(() => {
  resetAnnotationsForTests();
  current = new Uint8Array(readFileSync(join(corpusDir, "pdfjs-tracemonkey.pdf")));
  registerEditHost({ documentBytes: async () => current, password: () => undefined, replaceDocument: async (_, bytes) => void (current = bytes) });
  registerDocumentReplacer(async (_, bytes) => void (current = bytes));
});
afterEach(() => {
  registerEditHost(null);
  registerDocumentReplacer(null);
});

/** The n-th word of a page with its box in PDF points (y up), as poppler reads it. */
function wordAt(bytes: Uint8Array, page: number, n: number): { text: string; x1: number; y1: number; x2: number; y2: number } {
  const path = writeScratch(dir, `p-${Math.random().toString(36).slice(2)}.pdf`, bytes);
  const html = runTool("pdftotext", ["-bbox", "-f", String(page), "-l", String(page), path, "-"]).stdout;
  const height = Number(/<page width="[\d.]+" height="([\d.]+)"/.exec(html)![1]);
  const m = [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)][n];
  return { text: m[5], x1: Number(m[1]), y1: height - Number(m[4]), x2: Number(m[3]), y2: height - Number(m[2]) };
}

/** The word poppler finds inside a rectangle of a page. */
function wordIn(bytes: Uint8Array, page: number, r: { x1: number; y1: number; x2: number; y2: number }): string {
  const path = writeScratch(dir, `q-${Math.random().toString(36).slice(2)}.pdf`, bytes);
  const height = Number(/size:\s+[\d.]+ x ([\d.]+)/.exec(runTool("pdfinfo", ["-f", String(page), "-l", String(page), path]).stdout)![1]);
  const out = runTool("pdftotext", ["-f", String(page), "-l", String(page), "-x", String(Math.floor(r.x1)), "-y", String(Math.floor(height - r.y2)), "-W", String(Math.ceil(r.x2 - r.x1) + 1), "-H", String(Math.ceil(r.y2 - r.y1) + 1), path, "-"]);
  return out.stdout.trim();
}

const highlight = (id: string, page: number, r: { x1: number; y1: number; x2: number; y2: number }): AnnotationItem => ({
  id,
  page,
  created: 0,
  kind: "highlight",
  style: "highlight",
  color: "yellow",
  rects: [r],
  text: "",
});

describe("items follow their pages", { timeout: 60_000 }, () => {
  it("a highlight on page 5 stays on its words after pages 2 and 4 go; items on them go; Undo restores", async () => {
    const word = wordAt(current, 5, 40);
    const before = current;
    annotations.add(ID, highlight("on5", 5, word));
    annotations.add(ID, highlight("on2", 2, word));
    const pages = [2, 4];
    expect(await applyDocumentEdit(ID, (plain) => deletePages(plain, pages), { pageMap: pageMapAfterDelete(pages) })).toBe(true);
    const items = annotations.list(ID);
    expect(items.map((i) => [i.id, i.page])).toEqual([["on5", 3]]);
    const moved = items[0];
    expect(moved.kind === "highlight" && wordIn(current, 3, moved.rects[0])).toBe(word.text);
    await annotations.undo(ID);
    expect(current).toBe(before);
    expect(annotations.list(ID).map((i) => [i.id, i.page])).toEqual([
      ["on5", 5],
      ["on2", 2],
    ]);
  });

  it("inserting a file after page 2 moves items from page 3 on by its page count", async () => {
    const other = new Uint8Array(readFileSync(join(corpusDir, "pdfjs-tracemonkey.pdf")));
    annotations.add(ID, highlight("on2", 2, { x1: 0, y1: 0, x2: 1, y2: 1 }));
    annotations.add(ID, highlight("on3", 3, { x1: 0, y1: 0, x2: 1, y2: 1 }));
    let count = 0;
    await applyDocumentEdit(
      ID,
      async (plain) => {
        const r = await insertPages(plain, other, 2);
        count = r.count;
        return r.bytes;
      },
      { pageMap: (p) => pageMapAfterInsert(2, count)(p) },
    );
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(runTool("pdfinfo", [join(corpusDir, "pdfjs-tracemonkey.pdf")]).stdout)![1]);
    expect(count).toBe(pages);
    expect(annotations.list(ID).map((i) => [i.id, i.page])).toEqual([
      ["on2", 2],
      ["on3", 3 + pages],
    ]);
  });
});
