// Flattening judged by poppler and qpdf: values in the text, no form left, the same picture.
import { readFileSync } from "node:fs";
import { PDFDict, PDFDocument, PDFName, PDFString, PDFTextField, type PDFStream } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { qpdf, qpdfCheck, runTool, scratchDir, textOf, writeScratch } from "../../testing/externalPdfTools";
import { flattenBytes } from "./flatten";

const dir = scratchDir();
const FONT_DIR = `${__dirname}/../../../assets/fonts`;
const fonts = async () => ({ regular: new Uint8Array(readFileSync(`${FONT_DIR}/NotoSans-Regular.ttf`)), bold: new Uint8Array(readFileSync(`${FONT_DIR}/NotoSans-Bold.ttf`)) });
const corpus = (name: string) => new Uint8Array(readFileSync(`${corpusDir}/${name}`));
const squash = (s: string) => s.replace(/\s+/g, "");

interface QpdfField {
  fullname: string;
  fieldtype: string;
  fieldflags: number;
  value: unknown;
  annotation: { annotationflags: number; object: string; rect: number[] };
  pageposfrom1: number;
}

function fieldsOf(path: string): QpdfField[] {
  const json = JSON.parse(qpdf(["--json=2", "--json-key=acroform", path]).stdout) as { acroform: { fields: QpdfField[] } };
  return json.acroform.fields;
}

function annotationCounts(path: string): Record<string, number> {
  const json = JSON.parse(qpdf(["--json=2", "--json-key=pages", "--json-key=qpdf", path]).stdout) as {
    pages: { object: string }[];
    qpdf: [unknown, Record<string, { value?: Record<string, unknown> }>];
  };
  const objects = json.qpdf[1];
  const counts: Record<string, number> = {};
  for (const page of json.pages) {
    let annots = objects[`obj:${page.object}`].value?.["/Annots"] as string[] | string | undefined;
    if (typeof annots === "string") annots = objects[`obj:${annots}`].value as unknown as string[];
    for (const ref of annots ?? []) {
      const subtype = String(objects[`obj:${ref}`]?.value?.["/Subtype"] ?? "?");
      counts[subtype] = (counts[subtype] ?? 0) + 1;
    }
  }
  return counts;
}

/** Whether a widget's normal appearance (when it has one) shows text, as qpdf decodes it. */
function appearanceShowsText(path: string, annotation: string): boolean {
  const dict = runTool("qpdf", [`--show-object=${annotation.replace(/ 0 R$/, "")}`, path]).stdout;
  const normal = /\/AP\s*<<[^>]*\/N (\d+) 0 R/.exec(dict);
  if (!normal) return true;
  const data = runTool("qpdf", [`--show-object=${normal[1]}`, "--filtered-stream-data", path]).stdout;
  return /\b(Tj|TJ|')\s/.test(data);
}

interface Gray {
  width: number;
  height: number;
  pixels: Uint8Array;
}

function render(path: string, page: number, dpi: number): Gray {
  const out = runTool("sh", ["-c", `pdftoppm -gray -r ${dpi} -f ${page} -l ${page} '${path}' | base64 -w0`]).stdout;
  const buf = Buffer.from(out, "base64");
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(buf.subarray(0, 40).toString("latin1"))!;
  return { width: Number(header[1]), height: Number(header[2]), pixels: new Uint8Array(buf.subarray(header[0].length)) };
}

/** Share of pixels that differ, leaving out a band around each widget's border. */
function differingShare(a: Gray, b: Gray, borders: number[][], pageHeight: number, dpi: number, band = 3): number {
  const k = dpi / 72;
  const nearBorder = (x: number, y: number) =>
    borders.some(([x1, y1, x2, y2]) => {
      const [l, r, t, bt] = [Math.min(x1, x2) * k, Math.max(x1, x2) * k, (pageHeight - Math.max(y1, y2)) * k, (pageHeight - Math.min(y1, y2)) * k];
      const inside = x >= l - band && x <= r + band && y >= t - band && y <= bt + band;
      const deep = x > l + band && x < r - band && y > t + band && y < bt - band;
      return inside && !deep;
    });
  let differ = 0;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) {
      const i = y * a.width + x;
      if (Math.abs(a.pixels[i] - b.pixels[i]) > 40 && !nearBorder(x, y)) differ++;
    }
  return differ / (a.width * a.height);
}

describe("flattening filled forms", () => {
  it.each([
    ["pdfjs-prefilled_f1040.pdf", true],
    ["pdfbox-AcroFormsBasicFields.pdf", true],
    ["pdfjs-textfields.pdf", false],
    ["qpdf-form-filled-by-acrobat.pdf", true],
  ])(
    "%s: values in the text, no widget or field left, the picture kept",
    async (name, filled) => {
      const before = writeScratch(dir, `before-${name}`, corpus(name));
      const fields = fieldsOf(before);
      const { bytes, count, skipped } = await flattenBytes(corpus(name), { fonts });
      expect(count).toBeGreaterThanOrEqual(fields.length);
      expect(skipped).toBe(0);
      const after = writeScratch(dir, `after-${name}`, bytes);
      expect(qpdfCheck(after).status).toBe(0);
      expect(annotationCounts(after).Widget ?? 0).toBe(0);
      expect(fieldsOf(after)).toEqual([]);

      const text = squash(textOf(after));
      // qpdf's JSON marks text strings with "u:"; a rich-text value in a stream is left out, and
      // so is a value whose own appearance shows it as a picture instead of text.
      const values = fields
        .filter((f) => f.fieldtype === "/Tx" && !(f.fieldflags & 8192) && typeof f.value === "string" && !/^\d+ \d+ R$/.test(f.value))
        .filter((f) => appearanceShowsText(before, f.annotation.object))
        .map((f) => ({ name: f.fullname, value: squash((f.value as string).replace(/^u:/, "")) }))
        .filter((f) => f.value !== "");
      expect(values.length > 0).toBe(filled);
      for (const f of values) expect(text, f.name).toContain(f.value.slice(0, 40));

      const dpi = 40;
      const pages = Math.max(...fields.map((f) => f.pageposfrom1), 1);
      for (let p = 1; p <= pages; p++) {
        const borders = fields.filter((f) => f.pageposfrom1 === p).map((f) => f.annotation.rect);
        const info = runTool("pdfinfo", ["-f", String(p), "-l", String(p), before]).stdout;
        const height = Number(/Page\s+\d+ size:\s+[\d.]+ x ([\d.]+)/.exec(info)![1]);
        expect(differingShare(render(before, p, dpi), render(after, p, dpi), borders, height, dpi)).toBeLessThan(0.01);
      }
    },
    120_000,
  );
});

describe("what flattening keeps, draws and reports", () => {
  async function fixture() {
    const doc = await PDFDocument.create();
    const page = doc.addPage([400, 400]);
    const form = doc.getForm();
    const visible = form.createTextField("visible");
    visible.setText("Shown value");
    visible.addToPage(page, { x: 20, y: 340, width: 200, height: 24 });
    const secret = form.createTextField("secret");
    secret.enablePassword();
    secret.setText("hunter2secret");
    secret.addToPage(page, { x: 20, y: 300, width: 200, height: 24 });
    const broken = form.createTextField("broken");
    broken.setText("Stays a field");
    broken.addToPage(page, { x: 20, y: 260, width: 200, height: 24 });
    const ctx = doc.context;
    const annot = (entries: Record<string, unknown>) => {
      const ref = ctx.register(ctx.obj({ Type: "Annot", Rect: [200, 20, 260, 60], ...entries } as never));
      page.node.addAnnot(ref);
      return ref;
    };
    annot({ Subtype: "Link", A: { S: "URI", URI: PDFString.of("https://example.com/") } });
    annot({ Subtype: "Redact" });
    annot({ Subtype: "FileAttachment", Contents: PDFString.of("file") });
    annot({ Subtype: "Square", F: 2, Contents: PDFString.of("hidden") });
    const kept = annot({ Subtype: "Square", Contents: PDFString.of("no appearance") });
    annot({ Subtype: "Text", IRT: kept, Contents: PDFString.of("a reply goes with the thread") });
    await doc.save(); // appearances for the fields
    // One field's appearance loses its box, so it cannot be drawn and its field stays.
    const normal = ctx.lookup(broken.acroField.getWidgets()[0].getNormalAppearance());
    (normal as PDFStream).dict.delete(PDFName.of("BBox"));
    return doc.save({ useObjectStreams: false, updateFieldAppearances: false });
  }

  it("keeps links, redaction marks and attached files; never draws a password; reports what it left", async () => {
    const source = await fixture();
    const { bytes, count, skipped } = await flattenBytes(source, { fonts });
    // Two fields and the hidden square; the square without appearance and the broken field stay;
    // the reply leaves without being drawn.
    expect(count).toBe(3);
    expect(skipped).toBe(2);
    const path = writeScratch(dir, "kept.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    expect(annotationCounts(path)).toEqual({ "/Link": 1, "/Redact": 1, "/FileAttachment": 1, "/Square": 1, "/Widget": 1 });
    expect(fieldsOf(path).map((f) => f.fullname)).toEqual(["broken"]);
    const text = textOf(path);
    expect(text).toContain("Shown value");
    expect(text).not.toContain("hunter2");
    expect(runTool("sh", ["-c", `qpdf --qdf --object-streams=disable '${path}' - | grep -ac hunter2 || true`]).stdout.trim()).toBe("0");
  }, 60_000);

  it("a form whose fields need appearances gets the values drawn with NotoSans", async () => {
    const doc = await PDFDocument.load(corpus("pdfjs-textfields.pdf"));
    const form = doc.getForm();
    const field = form.getFields().find((f): f is PDFTextField => f instanceof PDFTextField)!;
    field.setText("Tiếng Việt có dấu");
    doc.catalog.lookup(PDFName.of("AcroForm"), PDFDict).set(PDFName.of("NeedAppearances"), doc.context.obj(true));
    const { bytes } = await flattenBytes(await doc.save(), { fonts });
    const path = writeScratch(dir, "need.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    expect(textOf(path)).toContain("Tiếng Việt có dấu");
    expect(runTool("pdffonts", [path]).stdout).toMatch(/\+NotoSans-Regular/);
  }, 60_000);

  it("an appearance that uses the form's /DR font without naming it still shows its text", async () => {
    const doc = await PDFDocument.create();
    const page = doc.addPage([300, 200]);
    const ctx = doc.context;
    const helv = ctx.register(ctx.obj({ Type: "Font", Subtype: "Type1", BaseFont: "Helvetica", Encoding: "WinAnsiEncoding" }));
    const ap = ctx.register(ctx.stream("BT /Helv 12 Tf 2 6 Td (Borrowed font) Tj ET", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 150, 24] }));
    const widget = ctx.register(
      ctx.obj({ Type: "Annot", Subtype: "Widget", FT: "Tx", T: PDFString.of("name"), V: PDFString.of("Borrowed font"), Rect: [20, 100, 170, 124], AP: { N: ap }, P: page.ref }),
    );
    page.node.addAnnot(widget);
    doc.catalog.set(PDFName.of("AcroForm"), ctx.obj({ Fields: [widget], DR: { Font: { Helv: helv } }, DA: PDFString.of("/Helv 0 Tf 0 g") }));
    const { bytes, count } = await flattenBytes(await doc.save({ useObjectStreams: false }), { fonts });
    expect(count).toBe(1);
    const path = writeScratch(dir, "dr.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    expect(textOf(path)).toContain("Borrowed font");
    expect(fieldsOf(path)).toEqual([]);
  });
});
