// Small PDFs for the page tools' tests, written object by object so every trace of a page is
// plain text an independent tool can look for.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFHexString, PDFName, PDFString, type PDFRef } from "@cantoo/pdf-lib";

/**
 * Three pages; everything on page 2 carries the word SECRET: its text, an image whose data spells
 * it, a font only that page uses, a note, a form field's value, a named destination. Page 1 links
 * to page 2 and the outline has an item for each page.
 */
export async function secretFixture(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const ctx = doc.context;
  const shared = ctx.register(ctx.obj({ Type: "Font", Subtype: "Type1", BaseFont: "Helvetica", Encoding: "WinAnsiEncoding" }));
  const own = ctx.register(ctx.obj({ Type: "Font", Subtype: "Type1", BaseFont: "SECRETSerif", Encoding: "WinAnsiEncoding" }));
  const image = ctx.register(
    ctx.stream(new TextEncoder().encode("SECRET"), { Type: "XObject", Subtype: "Image", Width: 6, Height: 1, ColorSpace: "DeviceGray", BitsPerComponent: 8 }),
  );
  const texts = ["Page one of three", "SECRET plans", "Page three of three"];
  const refs: PDFRef[] = [];
  for (let i = 0; i < 3; i++) {
    const page = doc.addPage([612, 792]);
    refs.push(page.ref);
    const draw = i === 1 ? `q 60 0 0 10 72 600 cm /Im0 Do Q BT /F2 12 Tf 72 650 Td (${texts[i]}) Tj ET` : "";
    const content = ctx.register(ctx.stream(`BT /F1 24 Tf 72 700 Td (${texts[i]}) Tj ET ${draw}`));
    page.node.set(PDFName.of("Contents"), content);
    page.node.set(
      PDFName.of("Resources"),
      ctx.obj(i === 1 ? { Font: { F1: shared, F2: own }, XObject: { Im0: image } } : { Font: { F1: shared } }),
    );
  }
  const [, p2, p3] = refs;
  const link = ctx.register(ctx.obj({ Type: "Annot", Subtype: "Link", Rect: [72, 690, 300, 720], Border: [0, 0, 0], Dest: [p2, "Fit"] }));
  doc.getPage(0).node.set(PDFName.of("Annots"), ctx.obj([link]));
  const noteDict = ctx.obj({ Type: "Annot", Subtype: "Text", Rect: [400, 700, 420, 720], P: p2 });
  noteDict.set(PDFName.of("Contents"), PDFString.of("SECRET note"));
  const note = ctx.register(noteDict);
  const field = ctx.obj({ FT: "Tx", Type: "Annot", Subtype: "Widget", Rect: [72, 500, 300, 520], P: p2, F: 4 });
  field.set(PDFName.of("T"), PDFString.of("SECRETfield"));
  field.set(PDFName.of("V"), PDFString.of("SECRET value"));
  const widget = ctx.register(field);
  const keep = ctx.obj({ FT: "Tx", Type: "Annot", Subtype: "Widget", Rect: [72, 500, 300, 520], P: p3, F: 4 });
  keep.set(PDFName.of("T"), PDFString.of("kept"));
  keep.set(PDFName.of("V"), PDFString.of("kept value"));
  const kept = ctx.register(keep);
  doc.getPage(1).node.set(PDFName.of("Annots"), ctx.obj([note, widget]));
  doc.getPage(2).node.set(PDFName.of("Annots"), ctx.obj([kept]));
  doc.catalog.set(PDFName.of("AcroForm"), ctx.obj({ Fields: [widget, kept] }));
  // Outline: one item per page.
  const outline = ctx.nextRef();
  const items = refs.map(() => ctx.nextRef());
  refs.forEach((page, i) => {
    const item = ctx.obj({ Parent: outline, Dest: [page, "XYZ", 0, 792, 0] });
    item.set(PDFName.of("Title"), PDFHexString.fromText(`Chapter ${i + 1}`));
    if (i > 0) item.set(PDFName.of("Prev"), items[i - 1]);
    if (i < 2) item.set(PDFName.of("Next"), items[i + 1]);
    ctx.assign(items[i], item);
  });
  ctx.assign(outline, ctx.obj({ Type: "Outlines", First: items[0], Last: items[2], Count: 3 }));
  doc.catalog.set(PDFName.of("Outlines"), outline);
  const names = ctx.obj({ Names: [PDFString.of("SECRET-dest"), ctx.obj([p2, "Fit"]), PDFString.of("three"), ctx.obj([p3, "Fit"])] });
  doc.catalog.set(PDFName.of("Names"), ctx.obj({ Dests: ctx.register(names) }));
  return doc.save({ useObjectStreams: false });
}

const cacheDir = join(tmpdir(), "nivra-page-fixtures");

/**
 * A tagged PDF exported by LibreOffice Writer: a heading and body text on page 1, SECRET only on
 * page 2. Made once per machine; LibreOffice is slow to start.
 */
export function taggedLibreOfficeFixture(): Uint8Array {
  const pdf = join(cacheDir, "tagged.pdf");
  if (existsSync(pdf)) return new Uint8Array(readFileSync(pdf));
  const work = mkdtempSync(join(tmpdir(), "nivra-lo-"));
  const html = join(work, "tagged.html");
  writeFileSync(
    html,
    `<html><body><h1>Quarterly report</h1><p>The body text of the first page stays readable.</p>` +
      `<p style="page-break-before: always">SECRET second page</p><p>Closing words on page two.</p></body></html>`,
  );
  const profile = `file://${join(work, "profile")}`;
  const r = spawnSync(
    "soffice",
    [`-env:UserInstallation=${profile}`, "--headless", "--convert-to", 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}', "--outdir", work, html],
    { encoding: "utf8", timeout: 180_000 },
  );
  const made = join(work, "tagged.pdf");
  if (!existsSync(made)) throw new Error(`LibreOffice could not make the tagged fixture (apt-get install libreoffice-writer-nogui): ${r.stderr}`);
  spawnSync("mkdir", ["-p", cacheDir]);
  writeFileSync(pdf, readFileSync(made));
  return new Uint8Array(readFileSync(pdf));
}
