// The signed-document save guard over real corpus bytes: when it asks, which warning, what it
// remembers, and that a failed verification still asks.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AnnotationItem } from "../document/annotationItems";
import { signingTexts } from "../i18n";
import { corpusDir } from "../testing/corpus";
import { packedIntoObjectStreams } from "../testing/packedObjects";

interface FakeRecord {
  id: string;
  pdfDoc: { getData: () => Promise<Uint8Array>; getMetadata: () => Promise<{ info: object }> };
}
const records = new Map<string, FakeRecord>();
vi.mock("../document/documentStore", () => ({ findDoc: (id: string) => records.get(id) }));
vi.mock("../document/documents", () => ({ documentBytes: (record: FakeRecord) => record.pdfDoc.getData() }));

const { annotations, resetAnnotationsForTests } = await import("../document/annotationStore");
const { guardQuestion, resetGuardForTests, signedDocumentGuard } = await import("./saveGuard");

const t = signingTexts();
const bytesOf = (file: string) => new Uint8Array(readFileSync(join(corpusDir, file)));

function open(id: string, file: string, failFirstRead = false, bytes: () => Uint8Array = () => bytesOf(file)): void {
  let reads = 0;
  records.set(id, {
    id,
    pdfDoc: {
      getData: async () => {
        if (failFirstRead && reads++ === 0) throw new Error("engine went away");
        return bytes();
      },
      getMetadata: async () => ({ info: {} }),
    },
  });
}

const mark: AnnotationItem = {
  id: "m1",
  page: 1,
  created: 0,
  kind: "highlight",
  style: "highlight",
  color: "yellow",
  rects: [{ x1: 72, y1: 700, x2: 200, y2: 712 }],
  text: "",
};

/** Runs the guard and answers its question, if it asks; gives the verdict and the question. */
async function run(id: string, reply: "save" | "saveAs" | "cancel", saveAs = false) {
  let asked: { text: string; offerSaveAs: boolean } | null = null;
  const stop = guardQuestion.subscribe(() => {
    const q = guardQuestion.get();
    if (!q) return;
    asked = { text: q.text, offerSaveAs: q.offerSaveAs };
    q.answer(reply);
  });
  try {
    const verdict = await signedDocumentGuard(id, saveAs);
    return { verdict, asked: asked as { text: string; offerSaveAs: boolean } | null };
  } finally {
    stop();
  }
}

beforeEach(() => {
  records.clear();
  resetAnnotationsForTests();
  resetGuardForTests();
});

describe("signed-document save guard", () => {
  it("does not ask for a document without changes or without signatures", async () => {
    open("signed", "nsp-signed-once.pdf");
    expect(await run("signed", "cancel")).toEqual({ verdict: true, asked: null });
    open("plain", "pdfjs-tracemonkey.pdf");
    annotations.add("plain", mark);
    expect(await run("plain", "cancel")).toEqual({ verdict: true, asked: null });
  });

  it.each([
    ["annotations, which are appended", mark, "guardAppend"],
    ["a text correction, which rewrites the page", { id: "e1", page: 1, created: 0, kind: "textEdit", rect: mark.rects[0], original: "a", text: "b", size: 10 }, "guardRewrite"],
  ] as const)("warns before saving %s", async (_, item, text) => {
    open("i", "nsp-signed-once.pdf");
    annotations.add("i", item as AnnotationItem);
    expect(await run("i", "cancel")).toEqual({ verdict: false, asked: { text: t[text], offerSaveAs: true } });
  });

  it("Cancel stops and Save As is offered", async () => {
    open("a", "nsp-signed-once.pdf");
    annotations.add("a", mark);
    expect(await run("a", "cancel")).toMatchObject({ verdict: false, asked: { offerSaveAs: true } });
    expect(await run("a", "saveAs")).toMatchObject({ verdict: "saveAs" });
    // Already saving as: no second offer of it.
    expect((await run("a", "cancel", true)).asked?.offerSaveAs).toBe(false);
  });

  it("warns of an appended revision when only form values changed", async () => {
    open("form", "nsp-signed-once.pdf");
    annotations.markFormDirty("form");
    expect((await run("form", "cancel")).asked?.text).toBe(t.guardAppend);
  });

  it("remembers Save anyway for the document during the run", async () => {
    open("b", "nsp-signed-once.pdf");
    annotations.add("b", mark);
    expect((await run("b", "save")).verdict).toBe(true);
    expect(await run("b", "cancel")).toEqual({ verdict: true, asked: null });
  });

  it("asks with the rewrite warning when verification itself fails but the bytes hold a /ByteRange", async () => {
    open("c", "nsp-signed-once.pdf", true);
    annotations.markFormDirty("c");
    expect(await run("c", "cancel")).toEqual({ verdict: false, asked: { text: t.guardRewrite, offerSaveAs: true } });
  });

  it("asks when verification fails and the signature sits only in object streams", async () => {
    const packed = await packedIntoObjectStreams(bytesOf("nsp-signed-once.pdf"));
    open("e", "", true, () => packed);
    annotations.markFormDirty("e");
    expect(await run("e", "cancel")).toEqual({ verdict: false, asked: { text: t.guardRewrite, offerSaveAs: true } });
  });

  it("still asks once signatures are gone from a document that had them", async () => {
    open("d", "nsp-signed-once.pdf");
    annotations.add("d", mark);
    expect((await run("d", "cancel")).verdict).toBe(false);
    open("d", "pdfjs-tracemonkey.pdf"); // its bytes replaced by an edit that dropped the signature
    expect((await run("d", "cancel")).asked?.text).toBe(t.guardRewrite);
  });
});
