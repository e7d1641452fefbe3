// Apply in the document's queue, judged by poppler: page edits queued before or after a running
// redaction never bring the word back, the marks and the comments quoting it go, Undo restores
// both, a leak leaves everything as it was, and marks already in the file are applied on request.
import { PDFDocument, StandardFonts } from "@cantoo/pdf-lib";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { annotations, registerDocumentReplacer, resetAnnotationsForTests } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { applyDocumentEdit, registerEditHost, undoDocumentEdit } from "../../document/documentEdit";
import { toastStore } from "../../document/toasts";
import { fileRedactMarks } from "../../document/pdf/fileRedactMarks";
import { rewritePagesAsPictures } from "../../document/pdf/pagesAsPictures";
import { requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { nodeRedactDeps } from "../../testing/redactDeps";
import { applyRedaction, setRedactEnvironment, type RedactEnvironment } from "./redactActions";
import { RedactionLeakError, planRoutes, redactAsPictures } from "./redactPictures";

requireTools("pdftotext", "pdfinfo", "pdfimages");
const ID = "doc";
const dir = scratchDir();
const AREA = { x1: 70, y1: 600, x2: 220, y2: 660 };
let current: Uint8Array;
let asked: string[];

/** Three pages; the word stands on page 3 only. */
async function threePages(withFileMark = false): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (const words of ["First page words", "Second page words", "SECRET"]) {
    doc.addPage([612, 792]).drawText(words, { x: 80, y: 620, size: 24, font });
  }
  if (withFileMark) {
    const ctx = doc.context;
    const q = [AREA.x1, AREA.y2, AREA.x2, AREA.y2, AREA.x1, AREA.y1, AREA.x2, AREA.y1];
    doc.getPage(2).node.addAnnot(ctx.register(ctx.obj({ Type: "Annot", Subtype: "Redact", Rect: [AREA.x1, AREA.y1, AREA.x2, AREA.y2], QuadPoints: q })));
  }
  return doc.save();
}

const textOf = (bytes: Uint8Array) => runTool("pdftotext", ["-q", writeScratch(dir, `t-${Math.random().toString(36).slice(2)}.pdf`, bytes), "-"]).stdout;
const pagesOf = (bytes: Uint8Array) => Number(/Pages:\s+(\d+)/.exec(runTool("pdfinfo", [writeScratch(dir, `i-${Math.random().toString(36).slice(2)}.pdf`, bytes)]).stdout)![1]);

async function removeFirstPage(plain: Uint8Array): Promise<Uint8Array> {
  const doc = await PDFDocument.load(plain);
  doc.removePage(0);
  return doc.save();
}

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

function environment(overrides: Partial<RedactEnvironment> = {}): RedactEnvironment {
  return {
    plainBytes: async () => current,
    redact: (plain, request) => redactAsPictures(plain, request, nodeRedactDeps),
    plan: (plain, marks) => planRoutes(plain, marks, nodeRedactDeps),
    fileMarks: async (plain) => fileRedactMarks(plain),
    clearOutside: (plain, words) => rewritePagesAsPictures(plain, [], { outlineWords: words, metadataWords: words }),
    ask: async (message) => (asked.push(message), true),
    choose: async (message) => (asked.push(message), "yes"),
    ...overrides,
  };
}

const mark = (page: number, id = "mark"): AnnotationItem => ({ id, page, created: 0, kind: "redact", rects: [AREA], text: "" });
const toasts = () => toastStore.get().map((t) => t.text);

beforeEach(async () => {
  resetAnnotationsForTests();
  toastStore.set([]);
  asked = [];
  current = await threePages();
  registerEditHost({ documentBytes: async () => current, password: () => undefined, replaceDocument: async (_, b) => void (current = b) });
  registerDocumentReplacer(async (_, b) => void (current = b));
  setRedactEnvironment(environment());
  const stored = new Map<string, string>();
  vi.stubGlobal("localStorage", { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) });
});
afterEach(() => {
  vi.unstubAllGlobals();
  registerEditHost(null);
  registerDocumentReplacer(null);
  setRedactEnvironment(null);
});

describe("applying redaction in the queue", { timeout: 60_000 }, () => {
  it("follows its marks when a page edit queued before it moves them", async () => {
    annotations.add(ID, mark(3));
    const deleting = gate();
    const deletion = applyDocumentEdit(
      ID,
      async (plain) => {
        await deleting.opened;
        return removeFirstPage(plain);
      },
      { pageMap: (p) => (p === 1 ? null : p - 1) },
    );
    const applying = applyRedaction(ID);
    deleting.open();
    expect(await deletion).toBe(true);
    expect(await applying).toBe(true);
    expect(pagesOf(current)).toBe(2);
    expect(textOf(current)).not.toMatch(/SECRET/);
    expect(textOf(current)).toMatch(/Second page words/);
    expect(toasts()).toContain("Redacted 1 page");
  });

  it("a page edit started while it runs works on the redacted bytes", async () => {
    annotations.add(ID, mark(3));
    const rendering = gate();
    setRedactEnvironment(
      environment({
        redact: async (plain, request) => {
          await rendering.opened;
          return redactAsPictures(plain, request, nodeRedactDeps);
        },
      }),
    );
    const applying = applyRedaction(ID);
    // Let the redaction reach its rendering before the page edit is asked for.
    while (asked.length === 0) await new Promise((r) => setImmediate(r));
    const deletion = applyDocumentEdit(ID, removeFirstPage, { pageMap: (p) => (p === 1 ? null : p - 1) });
    rendering.open();
    expect(await applying).toBe(true);
    expect(await deletion).toBe(true);
    expect(pagesOf(current)).toBe(2);
    expect(textOf(current)).not.toMatch(/SECRET/);
    expect(annotations.list(ID)).toEqual([]);
  });

  it("drops the marks and the comments quoting the page, and Undo brings back bytes and both", async () => {
    const before = current;
    const quote: AnnotationItem = { id: "hl", page: 3, created: 0, kind: "highlight", style: "highlight", color: "yellow", rects: [AREA], text: "SECRET" };
    const elsewhere: AnnotationItem = { ...quote, id: "hl1", page: 1, text: "First" };
    annotations.add(ID, mark(3));
    annotations.add(ID, quote);
    annotations.add(ID, elsewhere);
    expect(await applyRedaction(ID)).toBe(true);
    expect(asked[0]).toMatch(/1 unsaved comment/);
    expect(annotations.list(ID).map((i) => i.id)).toEqual(["hl1"]);
    expect(await undoDocumentEdit(ID)).toBe(true);
    expect(current).toBe(before);
    expect(annotations.list(ID).map((i) => i.id)).toEqual(["mark", "hl", "hl1"]);
  });

  it("leaves the document and the marks as they were when the scan finds a leak", async () => {
    const before = current;
    annotations.add(ID, mark(3));
    setRedactEnvironment(
      environment({
        redact: async () => {
          throw new RedactionLeakError([{ place: { kind: "page", page: 3, part: "annotation" }, text: "SECRET" }]);
        },
      }),
    );
    expect(await applyRedaction(ID)).toBe(false);
    expect(current).toBe(before);
    expect(annotations.list(ID).map((i) => i.id)).toEqual(["mark"]);
    expect(toasts().join("\n")).toMatch(/page 3 annotation/);
  });

  it.each([
    ["applies the file's own marks when asked", "yes" as const, false],
    ["leaves them when declined", "no" as const, true],
  ])("%s", async (_name, answer, kept) => {
    current = await threePages(true);
    annotations.add(ID, mark(1, "own"));
    setRedactEnvironment(environment({ choose: async () => answer }));
    expect(await applyRedaction(ID)).toBe(true);
    expect(textOf(current).includes("SECRET")).toBe(kept);
    expect(textOf(current)).not.toMatch(/First page/);
  });

  it("offers the route taken last time first, and says which pages keep their text", async () => {
    const imagesOn = (bytes: Uint8Array, page: number) =>
      runTool("pdfimages", ["-list", "-f", String(page), "-l", String(page), writeScratch(dir, `p-${Math.random().toString(36).slice(2)}.pdf`, bytes)]).stdout.trim().split("\n").length - 2;
    const offered: string[][] = [];
    const answers = ["no", "no"] as const;
    setRedactEnvironment(environment({ choose: async (message, _title, yes, no) => (asked.push(message), offered.push([yes, no]), answers[offered.length - 1]) }));
    // First apply: "Keep text" comes first; the second button makes page 3 a picture.
    annotations.add(ID, mark(3));
    expect(await applyRedaction(ID)).toBe(true);
    expect(asked[0]).toMatch(/Keep text: Page 3 keeps its text/);
    expect(imagesOn(current, 3)).toBe(1);
    // Second apply: the picture route is now first; the second button keeps page 1 as text.
    annotations.add(ID, mark(1, "again"));
    expect(await applyRedaction(ID)).toBe(true);
    expect(offered).toEqual([
      ["Keep text", "Make images"],
      ["Make images", "Keep text"],
    ]);
    expect(imagesOn(current, 1)).toBe(0);
    expect(textOf(current)).toMatch(/Second page words/);
    expect(textOf(current)).not.toMatch(/First page|SECRET/);
  });
});
