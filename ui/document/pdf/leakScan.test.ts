// The leak scan fails closed: the removed word is found in each spelling a file may hide it in,
// content it cannot read counts as a leak, and hits outside the pages are only warnings.
import { PDFDocument, PDFHexString, PDFName, PDFString } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { leakNeedles, scanForLeaks } from "./leakScan";

type Build = (doc: PDFDocument) => void;

async function fileWith(build: Build): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.addPage([300, 300]);
  doc.addPage([300, 300]);
  build(doc);
  return doc.save({ useObjectStreams: true });
}

const content = (text: string, dict: Record<string, string> = {}): Build => (doc) => {
  const ctx = doc.context;
  const stream = dict.Filter ? ctx.stream(text, dict) : ctx.flateStream(text, dict);
  doc.getPage(0).node.addContentStream(ctx.register(stream));
};

const annotation = (contents: PDFString | PDFHexString): Build => (doc) => {
  const ctx = doc.context;
  doc.getPage(0).node.addAnnot(ctx.register(ctx.obj({ Type: "Annot", Subtype: "Text", Rect: [0, 0, 10, 10], Contents: contents })));
};

describe("the leak scan", () => {
  it.each<[string, Build, string]>([
    ["a literal in content", content("BT (Top SECRET) Tj ET"), "page 1 content"],
    ["hex in content, broken by a line end", content("BT <5345 43\n524554> Tj ET"), "page 1 content"],
    ["UTF-16 hex in content", content("BT <005300450043005200450054> Tj ET"), "page 1 content"],
    ["lower case in content", content("BT (a secret) Tj ET"), "page 1 content"],
    ["UTF-16 in an annotation", annotation(PDFHexString.fromText("Re: SECRET")), "page 1 annotation"],
    ["full-width letters in an annotation", annotation(PDFHexString.fromText("ＳＥＣＲＥＴ")), "page 1 annotation"],
    ["content it cannot inflate", content("garbage", { Filter: "LZWDecode" }), "page 1 content"],
    [
      "an image nobody checked",
      (doc) => {
        const ctx = doc.context;
        const image = ctx.register(ctx.stream(new Uint8Array(3), { Type: "XObject", Subtype: "Image", Width: 1, Height: 1, ColorSpace: "DeviceRGB", BitsPerComponent: 8 }));
        doc.getPage(0).node.set(PDFName.of("Resources"), ctx.obj({ XObject: { Im0: image } }));
      },
      "page 1 image",
    ],
    [
      "alt text of the page's structure",
      (doc) => {
        const ctx = doc.context;
        const elem = ctx.register(ctx.obj({ Type: "StructElem", S: "Figure", Pg: doc.getPage(0).ref, Alt: PDFString.of("SECRET") }));
        doc.catalog.set(PDFName.of("StructTreeRoot"), ctx.register(ctx.obj({ Type: "StructTreeRoot", K: [elem] })));
      },
      "structure",
    ],
  ])("finds %s", async (_name, build, where) => {
    const report = await scanForLeaks({ bytes: await fileWith(build), pages: [1], redacted: ["SECRET"], unredacted: "" });
    expect(report.leaks.map((h) => (h.place.kind === "page" ? `page ${h.place.page} ${h.place.part}` : h.place.kind))).toContain(where);
  });

  it("finds nothing in a clean page, nor in another page that shows the text openly", async () => {
    const clean = await fileWith((doc) => content("BT (public words) Tj ET")(doc));
    expect(await scanForLeaks({ bytes: clean, pages: [1], redacted: ["SECRET"], unredacted: "" })).toEqual({ leaks: [], warnings: [] });
    const other = await fileWith((doc) => {
      const ctx = doc.context;
      doc.getPage(1).node.addContentStream(ctx.register(ctx.flateStream("BT (SECRET) Tj ET")));
    });
    expect(await scanForLeaks({ bytes: other, pages: [1], redacted: ["SECRET"], unredacted: "" })).toEqual({ leaks: [], warnings: [] });
  });

  it("reports outline titles and document information as warnings", async () => {
    const bytes = await fileWith((doc) => {
      const ctx = doc.context;
      const outlines = ctx.register(ctx.obj({ Type: "Outlines" }));
      const item = ctx.register(ctx.obj({ Title: PDFString.of("SECRET plans"), Parent: outlines }));
      doc.catalog.set(PDFName.of("Outlines"), ctx.obj({ Type: "Outlines", First: item, Last: item }));
      doc.setKeywords(["SECRET"]);
    });
    const report = await scanForLeaks({ bytes, pages: [1], redacted: ["SECRET"], unredacted: "" });
    expect(report.leaks).toEqual([]);
    expect(report.warnings.map((w) => w.place.kind).sort()).toEqual(["metadata", "outline"]);
  });

  it.each([
    ["whole text and its rare words", ["Top SECRET plan"], "the plan is public", ["Top SECRET plan", "SECRET"]],
    ["short words are never searched alone", ["an ID of X"], "", ["an ID of X"]],
    ["a text too short to search", ["ab"], "", []],
  ])("searches for %s", (_name, redacted, unredacted, needles) => {
    expect(leakNeedles(redacted, unredacted)).toEqual(needles);
  });
});
