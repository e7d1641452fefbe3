import { readFileSync } from "node:fs";
import { PDFArray, PDFDocument, PDFName, type PDFRef } from "@cantoo/pdf-lib";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getTools, registerDocumentReplacer, resetAnnotationsForTests, setTools } from "../../document/annotationStore";
import { registerEditHost } from "../../document/documentEdit";
import { changeFileAnnotation } from "./changeFileAnnotation";
import { writeAnnotationItems } from "./index";
import { corpusDir } from "../../testing/corpus";

vi.mock("../../document/toasts", () => ({ notify: vi.fn() }));
const { notify } = await import("../../document/toasts");

let bytes: Uint8Array;
const replaced = vi.fn(async (_id: string, next: Uint8Array) => {
  bytes = next;
});

beforeEach(async () => {
  resetAnnotationsForTests();
  vi.mocked(notify).mockClear();
  registerDocumentReplacer(null);
  const source = new Uint8Array(readFileSync(`${corpusDir}/pdfjs-tracemonkey.pdf`));
  bytes = await writeAnnotationItems(source, [{ id: "sq", page: 1, created: 0, kind: "shape", shape: "rect", rect: { x1: 1, y1: 1, x2: 9, y2: 9 }, color: "red", width: 1 }], "");
  registerEditHost({ documentBytes: () => Promise.resolve(bytes), password: () => undefined, replaceDocument: replaced });
}, 30_000);

describe("changeFileAnnotation", () => {
  it("applies the change, replaces the document and clears the selection", async () => {
    setTools({ selectedFileAnnot: "x" });
    const before = bytes;
    const doc = await PDFDocument.load(bytes);
    const ref = doc.getPage(0).node.lookup(PDFName.of("Annots"), PDFArray).asArray().at(-1) as PDFRef;
    expect(await changeFileAnnotation("d", 1, `${ref.objectNumber}R`, { type: "delete" })).toBe(true);
    expect(bytes).not.toBe(before);
    expect(getTools().selectedFileAnnot).toBeNull();
    expect(notify).not.toHaveBeenCalled();
  }, 30_000);

  it("an unparsable id shows the failure toast", async () => {
    setTools({ selectedFileAnnot: "x" });
    expect(await changeFileAnnotation("d", 1, "annot-3", { type: "delete" })).toBe(false);
    expect(notify).toHaveBeenCalledWith("Could not change the comment: Unsupported annotation", "error");
    expect(getTools().selectedFileAnnot).toBe("x");
  });
});
