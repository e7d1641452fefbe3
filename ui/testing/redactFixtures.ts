// A two-page file that hides one word in every place a redaction must reach on page 1: page text,
// a form value, an annotation with its popup, tagged alt text, a picture (its pixels and its
// metadata), page keys, XFA; plus an outline title and the document information outside the page.
import { createCanvas } from "@napi-rs/canvas";
import { PDFDocument, PDFName, PDFString, StandardFonts, type PDFPage } from "@cantoo/pdf-lib";

export const WORD = "SECRET";

/** The redaction area on page 1, in points: it covers the word, the note, the field and the picture. */
export const AREA = { x1: 60, y1: 490, x2: 560, y2: 670 };

function pictureOfWord(): Uint8Array {
  const canvas = createCanvas(240, 60);
  const c = canvas.getContext("2d");
  c.fillStyle = "#ffffff";
  c.fillRect(0, 0, 240, 60);
  c.fillStyle = "#000000";
  c.font = "40px sans-serif";
  c.fillText(WORD, 10, 45);
  return new Uint8Array(canvas.toBuffer("image/png"));
}

function addTaggedFigure(doc: PDFDocument, page: PDFPage, imageName: string): void {
  const ctx = doc.context;
  const pageRef = page.ref;
  const figure = ctx.register(ctx.obj({ Type: "StructElem", S: "Figure", Pg: pageRef, K: 0, Alt: PDFString.of(`${WORD} diagram`) }));
  const body = ctx.register(ctx.obj({ Type: "StructElem", S: "Document", K: [figure] }));
  const root = ctx.register(ctx.obj({ Type: "StructTreeRoot", K: [body], ParentTree: { Nums: [0, [figure]] } }));
  ctx.lookup(figure)!; // present
  (ctx.lookup(figure) as unknown as { set(k: PDFName, v: unknown): void }).set(PDFName.of("P"), body);
  (ctx.lookup(body) as unknown as { set(k: PDFName, v: unknown): void }).set(PDFName.of("P"), root);
  doc.catalog.set(PDFName.of("StructTreeRoot"), root);
  doc.catalog.set(PDFName.of("MarkInfo"), ctx.obj({ Marked: true }));
  page.node.set(PDFName.of("StructParents"), ctx.obj(0));
  const stream = ctx.register(ctx.flateStream(`/Figure <</MCID 0>> BDC q 120 0 0 30 300 620 cm /${imageName} Do Q EMC`));
  page.node.addContentStream(stream);
}

export async function redactionFixture(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.setTitle("Quarterly notes");
  doc.setSubject(`${WORD} subject`);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const one = doc.addPage([612, 792]);
  const two = doc.addPage([612, 792]);
  one.drawText(WORD, { x: 80, y: 620, size: 24, font });
  one.drawText("Plain words outside the area", { x: 80, y: 400, size: 14, font });
  two.drawText("Second page keeps its words", { x: 80, y: 700, size: 14, font });

  const png = await doc.embedPng(pictureOfWord());
  one.drawImage(png, { x: 300, y: 500, width: 240, height: 60 });
  await doc.flush();
  const ctx = doc.context;
  const imageDict = ctx.lookup(png.ref) as unknown as { dict: { set(k: PDFName, v: unknown): void } };
  imageDict.dict.set(PDFName.of("Metadata"), ctx.register(ctx.stream(`<x:xmpmeta><dc:title>${WORD} scan</dc:title></x:xmpmeta>`, { Type: "Metadata", Subtype: "XML" })));
  const imageName = one.node.normalizedEntries().XObject.keys()[0].decodeText();
  addTaggedFigure(doc, one, imageName);

  const form = doc.getForm();
  const code = form.createTextField("code");
  code.setText(WORD);
  code.addToPage(one, { x: 80, y: 520, width: 180, height: 24, font });
  const other = form.createTextField("other");
  other.setText("keep");
  other.addToPage(two, { x: 80, y: 300, width: 200, height: 24, font });
  const acro = doc.catalog.lookup(PDFName.of("AcroForm")) as unknown as { set(k: PDFName, v: unknown): void };
  acro.set(PDFName.of("CO"), ctx.obj([form.getField("code").ref]));

  const popup = ctx.register(ctx.obj({ Type: "Annot", Subtype: "Popup", Rect: [300, 640, 500, 700], Open: false }));
  const note = ctx.register(
    ctx.obj({ Type: "Annot", Subtype: "Text", Rect: [200, 630, 220, 650], Contents: PDFString.of(`Note about ${WORD}`), T: PDFString.of("Reviewer"), Popup: popup, F: 4 }),
  );
  (ctx.lookup(popup) as unknown as { set(k: PDFName, v: unknown): void }).set(PDFName.of("Parent"), note);
  const link = ctx.register(ctx.obj({ Type: "Annot", Subtype: "Link", Rect: [80, 100, 200, 120], Border: [0, 0, 0], Dest: [two.ref, PDFName.of("Fit")] }));
  one.node.addAnnot(note);
  one.node.addAnnot(popup);
  one.node.addAnnot(link);
  one.node.set(PDFName.of("PieceInfo"), ctx.obj({ Editor: { Private: PDFString.of(WORD) } }));
  one.node.set(PDFName.of("AA"), ctx.obj({ O: { S: "JavaScript", JS: PDFString.of(`app.alert('${WORD}')`) } }));

  const outlines = ctx.register(ctx.obj({ Type: "Outlines", Count: 1 }));
  const entry = ctx.register(ctx.obj({ Title: PDFString.of(`${WORD} chapter`), Parent: outlines, Dest: [one.ref, PDFName.of("Fit")] }));
  const outlineDict = ctx.lookup(outlines) as unknown as { set(k: PDFName, v: unknown): void };
  outlineDict.set(PDFName.of("First"), entry);
  outlineDict.set(PDFName.of("Last"), entry);
  doc.catalog.set(PDFName.of("Outlines"), outlines);
  // The object writer drops XFA whenever its form is touched: it goes in last.
  const again = await PDFDocument.load(await doc.save({ useObjectStreams: false }), { preserveXFA: true, updateMetadata: false });
  const form2 = again.catalog.lookup(PDFName.of("AcroForm")) as unknown as { set(k: PDFName, v: unknown): void };
  form2.set(PDFName.of("XFA"), again.context.register(again.context.stream(`<xdp:xdp><field name="code">${WORD}</field></xdp:xdp>`)));
  return again.save({ useObjectStreams: false });
}
