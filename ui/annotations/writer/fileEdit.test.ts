import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFHexString, PDFName, PDFString } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import type { AnnotationItem } from "../../document/annotationItems";
import { editFileAnnotationBytes } from "./fileEdit";
import { writeAnnotationItems } from "./index";
import { corpusDir } from "../../testing/corpus";

const FONT_DIR = join(__dirname, "../../../assets/fonts");
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Bold.ttf"))),
});
const dir = mkdtempSync(join(tmpdir(), "nivra-fileedit-"));
const base = (id: string) => ({ id, page: 1, created: 0 });
const items: AnnotationItem[] = [
  { ...base("hl-marker"), kind: "highlight", style: "highlight", color: "yellow", rects: [{ x1: 72, y1: 700, x2: 200, y2: 712 }], text: "" },
  { ...base("box-marker"), kind: "textbox", rect: { x1: 20, y1: 5, x2: 600, y2: 35 }, text: "old", color: "red", size: 12 },
  { ...base("square-marker"), kind: "shape", shape: "rect", rect: { x1: 300, y1: 300, x2: 400, y2: 400 }, color: "red", width: 2 },
  { ...base("note-marker"), kind: "note", color: "yellow", x: 500, y: 500, text: "parent" },
];

type Json = Record<string, unknown>;
function annotsOf(bytes: Uint8Array): Map<string, [string, Json]> {
  const path = join(dir, `f${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(path, bytes);
  expect(spawnSync("qpdf", ["--check", path]).status).toBe(0);
  const out = spawnSync("qpdf", ["--json", "--json-key=qpdf", path], { encoding: "utf8", maxBuffer: 1 << 28 }).stdout;
  const objects = (JSON.parse(out) as { qpdf: [unknown, Record<string, { value?: Json }>] }).qpdf[1];
  const found = new Map<string, [string, Json]>();
  for (const [key, o] of Object.entries(objects)) {
    const nm = o.value?.["/NM"];
    if (typeof nm === "string") found.set(nm.slice(2), [key.replace(/^obj:(\d+) (\d+) R$/, "$1R$2").replace(/R0$/, "R"), o.value!]);
  }
  return found;
}

let source: Uint8Array;
let ids: Map<string, [string, Json]>;

beforeAll(async () => {
  const written = await writeAnnotationItems(new Uint8Array(readFileSync(`${corpusDir}/pdfjs-tracemonkey.pdf`)), items, "", { fonts });
  // A popup and a reply for the note, as other programs write them.
  const doc = await PDFDocument.load(written, { updateMetadata: false });
  const page = doc.getPage(0);
  const annots = page.node.Annots()!;
  const noteRef = annots.get(annots.size() - 1);
  const popup = doc.context.register(doc.context.obj({ Type: "Annot", Subtype: "Popup", Parent: noteRef, Rect: [0, 0, 1, 1], NM: PDFString.of("popup-marker") }));
  const reply = doc.context.register(
    doc.context.obj({ Type: "Annot", Subtype: "Text", IRT: noteRef, Rect: [0, 0, 1, 1], NM: PDFString.of("reply-marker"), Contents: PDFHexString.fromText("reply") }),
  );
  (doc.context.lookup(noteRef) as import("@cantoo/pdf-lib").PDFDict).set(PDFName.of("Popup"), popup);
  annots.push(popup);
  annots.push(reply);
  source = await doc.save();
  ids = annotsOf(source);
}, 60_000);

describe("editing file annotations", () => {
  it("delete removes the annotation, its popup and its replies from the file", async () => {
    const out = annotsOf(await editFileAnnotationBytes(source, 1, ids.get("note-marker")![0], { type: "delete" }));
    expect([...out.keys()].sort()).toEqual(["box-marker", "hl-marker", "square-marker"]);
  });

  it("contents and colour: FreeText rebuilt, Highlight gets a multiply form, others drop /AP", async () => {
    const now = new Date(Date.UTC(2026, 5, 1));
    let bytes = await editFileAnnotationBytes(source, 1, ids.get("box-marker")![0], { type: "contents", text: "Chữ mới" }, { fonts, now });
    bytes = await editFileAnnotationBytes(bytes, 1, ids.get("hl-marker")![0], { type: "color", rgb: [0.5, 0.25, 1] }, { now });
    bytes = await editFileAnnotationBytes(bytes, 1, ids.get("square-marker")![0], { type: "color", rgb: [0, 0, 1] }, { now });
    const out = annotsOf(bytes);
    const box = out.get("box-marker")![1];
    expect([box["/Contents"], box["/M"], box["/DA"]]).toEqual(["u:Chữ mới", "u:D:20260601000000Z", "u:/Helv 12 Tf 0.85 0.17 0.17 rg"]);
    expect(out.get("hl-marker")![1]["/C"]).toEqual([0.5, 0.25, 1]);
    expect(out.get("hl-marker")![1]["/AP"]).not.toEqual(ids.get("hl-marker")![1]["/AP"]);
    expect(out.get("square-marker")![1]["/AP"]).toBeUndefined();
    const flat = join(dir, "flat.pdf");
    writeFileSync(join(dir, "edited.pdf"), bytes);
    spawnSync("qpdf", ["--flatten-annotations=all", join(dir, "edited.pdf"), flat]);
    const strip = ["-f", "1", "-l", "1", "-x", "0", "-y", "752", "-W", "612", "-H", "40", flat, "-"];
    expect(spawnSync("pdftotext", strip, { encoding: "utf8" }).stdout.trim()).toBe("Chữ mới");
  }, 60_000);

  it("an id of another form fails", async () => {
    await expect(editFileAnnotationBytes(source, 1, "p1-annot", { type: "delete" })).rejects.toThrow("Unsupported annotation");
  });
});
