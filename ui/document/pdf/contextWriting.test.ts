// The whole-file writer keeps what a save must not change: object numbers, stream bytes with their
// filters, the way the file packs its objects. qpdf and poppler judge, reading source and result.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { PDFName, PDFRawStream, PDFRef } from "@cantoo/pdf-lib";
import { zlibSync } from "fflate";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { qpdf, qpdfCheck, requireTools, scratchDir, textOf, writeScratch } from "../../testing/externalPdfTools";
import { loadForWriting } from "./loadForWriting";
import { saveCollected } from "./saveCollected";

requireTools("qpdf", "pdftotext");
const dir = scratchDir();

type QpdfObject = { value?: unknown; stream?: { dict: Record<string, unknown>; data?: string } };

/** Every object as qpdf reads it, stream data raw (still encoded), keyed "N G". */
function objectsOf(path: string): Map<string, QpdfObject> {
  const json = JSON.parse(qpdf(["--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none", path, "-"]).stdout) as {
    qpdf: [unknown, Record<string, QpdfObject>];
  };
  const out = new Map<string, QpdfObject>();
  for (const [key, obj] of Object.entries(json.qpdf[1])) {
    const m = /^obj:(\d+ \d+) R$/.exec(key);
    if (m) out.set(m[1], obj);
  }
  return out;
}

/** A stream's dictionary without /Length, which the writer always writes directly. */
function withoutLength(obj: QpdfObject): unknown {
  if (!obj.stream) return obj.value;
  const { ["/Length"]: _length, ...dict } = obj.stream.dict;
  return { dict, data: obj.stream.data };
}

function packsObjects(path: string): boolean {
  return /compressed; stream =/.test(qpdf(["--show-xref", path]).stdout);
}

describe("saving a loaded document without changes", { timeout: 60_000 }, () => {
  it.each([
    // A classic table, object streams, a signed file with byte-range hex strings, a file with a
    // damaged table the reader rebuilt.
    "pdfjs-tracemonkey.pdf",
    "pdfbox-AcroFormsBasicFields.pdf",
    "qpdf-digitally-signed.pdf",
    "pdfjs-xref_command_missing.pdf",
  ])("%s keeps every object under its number, streams byte for byte, and its packing", async (name) => {
    const source = join(corpusDir, name);
    const path = writeScratch(dir, `same-${name}`, await saveCollected(await loadForWriting(readFileSync(source))));
    expect(qpdfCheck(path).status).toBe(0);
    expect(textOf(path)).toBe(textOf(source));
    expect(packsObjects(path)).toBe(packsObjects(source));
    const before = objectsOf(source);
    const after = objectsOf(path);
    expect(after.size).toBeGreaterThan(0);
    for (const [key, obj] of after) {
      // Object and cross-reference streams are the packing, written anew.
      if (["/ObjStm", "/XRef"].includes(obj.stream?.dict["/Type"] as string)) continue;
      // Objects the writer keeps are the file's own, so each one is as qpdf read it there.
      expect(before.has(key), `object ${key}`).toBe(true);
      expect(withoutLength(obj), `object ${key}`).toEqual(withoutLength(before.get(key)!));
    }
  });
});

describe("saving after changes", { timeout: 60_000 }, () => {
  it("a new stream gets the next number, a dropped one leaves no trace, the rest keep theirs", async () => {
    const source = join(corpusDir, "pdfjs-tracemonkey.pdf");
    const doc = await loadForWriting(readFileSync(source));
    const ctx = doc.context;
    const next = ctx.largestObjectNumber + 1;
    const page = doc.getPage(0).node;
    const added = ctx.register(ctx.flateStream("0 0 1 rg 10 10 50 50 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 100, 100] }));
    page.set(PDFName.of("NivraProbe"), added);
    // The page's content streams are replaced by one that draws nothing.
    const old = page.get(PDFName.of("Contents"));
    expect(old).toBeInstanceOf(PDFRef);
    page.set(PDFName.of("Contents"), ctx.register(ctx.flateStream("")));
    const path = writeScratch(dir, "changed.pdf", await saveCollected(doc));
    expect(qpdfCheck(path).status).toBe(0);
    const after = objectsOf(path);
    expect(withoutLength(after.get(`${next} 0`)!)).toMatchObject({ dict: { "/Filter": "/FlateDecode", "/Subtype": "/Form" } });
    const { objectNumber, generationNumber } = old as PDFRef;
    expect(objectsOf(source).has(`${objectNumber} ${generationNumber}`)).toBe(true);
    expect(after.has(`${objectNumber} ${generationNumber}`)).toBe(false);
    expect(textOf(path).split("\f")[0].trim()).toBe("");
    expect(textOf(path).split("\f")[1]).toBe(textOf(source).split("\f")[1]);
  });

  it("a stream with predictor parameters is copied with its filter and parameters untouched", async () => {
    const doc = await loadForWriting(readFileSync(join(corpusDir, "pdfbox-AcroFormsBasicFields.pdf")));
    const page = doc.getPage(0).node;
    // Two rows of four bytes, each stored as "up" from the row before (PNG predictor 2).
    const rows = zlibSync(new Uint8Array([2, 1, 2, 3, 4, 2, 0, 0, 0, 0]));
    const raw = doc.context.register(PDFRawStream.of(doc.context.obj({ Filter: "FlateDecode", DecodeParms: { Predictor: 12, Columns: 4 } }), rows));
    page.set(PDFName.of("NivraProbe"), raw);
    const path = writeScratch(dir, "parms.pdf", await saveCollected(doc));
    expect(qpdfCheck(path).status).toBe(0);
    const obj = objectsOf(path).get(`${raw.objectNumber} 0`)!;
    expect(obj.stream?.dict["/DecodeParms"]).toEqual({ "/Columns": 4, "/Predictor": 12 });
    // qpdf undoes the predictor: the row decodes to its bytes.
    const decoded = qpdf([`--show-object=${raw.objectNumber}`, "--filtered-stream-data", path]).stdout;
    expect([...Buffer.from(decoded, "latin1")]).toEqual([1, 2, 3, 4, 1, 2, 3, 4]);
    expect(Buffer.from(obj.stream!.data!, "base64")).toEqual(Buffer.from(rows));
  });

  it("an object numbered past what readers take does not push new objects there", async () => {
    const doc = await loadForWriting(readFileSync(join(corpusDir, "pdfjs-bug1980958.pdf")));
    const ref = doc.context.register(doc.context.obj({ Nivra: true }));
    doc.getPage(0).node.set(PDFName.of("NivraProbe"), ref);
    const path = writeScratch(dir, "numbers.pdf", await saveCollected(doc));
    expect(qpdfCheck(path).status).toBe(0);
    expect(ref.objectNumber).toBeLessThan(10);
    expect([...objectsOf(path).keys()]).toContain(`${ref.objectNumber} 0`);
  });
});
