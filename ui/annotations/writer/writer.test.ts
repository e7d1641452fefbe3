import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFName, PDFArray } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { runTransformSecurely } from "../../document/documentSecurity";
import { useRealSecurity } from "../../testing/securityWrapper";
import type { AnnotationItem } from "../../document/annotationItems";
import { writeAnnotationItems } from "./index";
import { corpusDir } from "../../testing/corpus";

await useRealSecurity();

const CORPUS = `${corpusDir}/pdfjs-tracemonkey.pdf`;
const FONT_DIR = join(__dirname, "../../../assets/fonts");
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Bold.ttf"))),
});
const dir = mkdtempSync(join(tmpdir(), "nivra-writer-"));
const NOW = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));
// A 1 × 1 red PNG.
const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

let seq = 0;
function base(page = 1) {
  return { id: `it-${seq++}`, page, created: 0 };
}
const r = (x1: number, y1: number, x2: number, y2: number) => ({ x1, y1, x2, y2 });

function qpdf(args: string[]) {
  return spawnSync("qpdf", args, { encoding: "utf8", maxBuffer: 1 << 28 });
}

function file(name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

type Json = Record<string, unknown>;
function objectsOf(path: string, password?: string): Record<string, Json> {
  const args = ["--json", "--json-key=qpdf", "--json-stream-data=inline", ...(password ? [`--password=${password}`] : []), path];
  const out = JSON.parse(qpdf(args).stdout) as { qpdf: [unknown, Record<string, Json>] };
  return out.qpdf[1];
}

// One of each kind; the expected subtype is null for kinds drawn into the page content.
const table: [string, AnnotationItem, string | null][] = [
  ["highlight", { ...base(), kind: "highlight", style: "highlight", color: "yellow", rects: [r(72, 700, 200, 712), r(72, 686, 150.12345, 698)], text: "hl" }, "/Highlight"],
  ["underline", { ...base(), kind: "highlight", style: "underline", color: "green", rects: [r(72, 650, 200, 662)], text: "" }, "/Underline"],
  ["strikeout", { ...base(), kind: "highlight", style: "strikeout", color: "red", rects: [r(72, 630, 200, 642)], text: "" }, "/StrikeOut"],
  ["note", { ...base(), kind: "note", color: "yellow", x: 300, y: 500, text: "Ghi chú" }, "/Text"],
  ["textbox", { ...base(), kind: "textbox", rect: r(100, 400, 300, 440), text: "Hello box", color: "blue", size: 12 }, "/FreeText"],
  ["callout", { ...base(), kind: "textbox", rect: r(100, 300, 250, 340), text: "Callout", color: "red", size: 10, callout: { x: 330, y: 260 } }, "/FreeText"],
  ["ink", { ...base(), kind: "ink", paths: [[{ x: 10, y: 10 }, { x: 20, y: 30.3333 }], []], color: "black", width: 2 }, "/Ink"],
  ["line", { ...base(), kind: "line", p1: { x: 50, y: 50 }, p2: { x: 150, y: 90 }, arrow: true, color: "blue", width: 1.5 }, "/Line"],
  ["rect", { ...base(), kind: "shape", shape: "rect", rect: r(400, 600, 500, 650), color: "red", width: 2 }, "/Square"],
  ["ellipse", { ...base(), kind: "shape", shape: "ellipse", rect: r(400, 500, 500, 560), color: "green", width: 1 }, "/Circle"],
  ["polygon", { ...base(), kind: "polygon", points: [{ x: 10, y: 100 }, { x: 60, y: 100 }, { x: 35, y: 140 }], cloud: false, color: "red", width: 1 }, "/Polygon"],
  ["cloud", { ...base(2), kind: "polygon", points: [{ x: 100, y: 100 }, { x: 200, y: 100 }, { x: 150, y: 180 }], cloud: true, color: "blue", width: 1 }, "/Polygon"],
  ["stamp", { ...base(2), kind: "stamp", stamp: "approved", label: "Approved", rect: r(300, 300, 450, 350) }, "/Stamp"],
  ["custom stamp", { ...base(2), kind: "stamp", stamp: "c1", label: "Đã duyệt", rect: r(300, 2, 500, 42), custom: { color: [0.2, 0.3, 0.4], sub: "Nguyễn Văn A" } }, "/Stamp"],
  ["link page", { ...base(2), kind: "link", rect: r(50, 700, 150, 720), target: { type: "page", page: 99 } }, "/Link"],
  ["link url", { ...base(2), kind: "link", rect: r(50, 650, 150, 670), target: { type: "url", url: "https://example.com/a(b)" } }, "/Link"],
  ["distance", { ...base(3), kind: "measure", mode: "distance", points: [{ x: 100, y: 100 }, { x: 172, y: 100 }], scale: { ratio: 1, unit: "mm" }, color: "red" }, "/Line"],
  ["perimeter", { ...base(3), kind: "measure", mode: "perimeter", points: [{ x: 100, y: 200 }, { x: 172, y: 200 }, { x: 172, y: 272 }], scale: { ratio: 2, unit: "cm" }, color: "blue" }, "/PolyLine"],
  ["area", { ...base(3), kind: "measure", mode: "area", points: [{ x: 300, y: 300 }, { x: 372, y: 300 }, { x: 372, y: 372 }], scale: { ratio: 1, unit: "in" }, color: "green" }, "/Polygon"],
  ["redact", { ...base(3), kind: "redact", rects: [r(72, 500, 200, 512)], text: "" }, "/Redact"],
  ["attach", { ...base(3), kind: "attach", rect: r(500, 700, 518, 718), name: "Báo cáo.txt", mime: "text/plain", data: new TextEncoder().encode("hello"), description: "" }, "/FileAttachment"],
  ["image", { ...base(4), kind: "image", dataUrl: PNG, rect: r(100, 100, 150, 150) }, null],
  ["signature", { ...base(4), kind: "signature", dataUrl: PNG, rect: r(200, 100, 300, 140) }, null],
  ["textEdit", { ...base(4), kind: "textEdit", rect: r(100, 10, 200, 22), original: "old", text: "Sửa lỗi", size: 10 }, null],
];

describe("writing annotation items", () => {
  let out: string;
  let objects: Record<string, Json>;
  const byNm = new Map<string, Json>();
  const value = (ref: unknown) => (objects[`obj:${String(ref)}`] as { value?: Json; stream?: { dict: Json; data: string } }) ?? {};

  beforeAll(async () => {
    const bytes = new Uint8Array(readFileSync(CORPUS));
    out = file("all.pdf", await writeAnnotationItems(bytes, table.map((t) => t[1]), "Người dùng", { fonts, now: NOW }));
    objects = objectsOf(out);
    for (const entry of Object.values(objects)) {
      const v = (entry as { value?: Json }).value;
      if (v && typeof v["/NM"] === "string") byNm.set((v["/NM"] as string).replace(/^u:/, ""), v);
    }
  }, 60_000);

  it("passes qpdf --check and rewrites without warnings", () => {
    const check = qpdf(["--check", out]);
    expect(check.status, check.stdout + check.stderr).toBe(0);
    const rewrite = qpdf(["--qdf", out, join(dir, "all-qdf.pdf")]);
    expect(rewrite.status, rewrite.stderr).toBe(0);
  });

  it.each(table)("%s", (_label, item, subtype) => {
    const annot = byNm.get(item.id);
    if (subtype === null) return expect(annot).toBeUndefined();
    expect(annot?.["/Subtype"]).toBe(subtype);
    expect(annot?.["/T"]).toBe("u:Người dùng");
    expect(annot?.["/M"]).toBe("u:D:20260102030405Z");
    expect(annot?.["/CreationDate"]).toBe(annot?.["/M"]);
    const rect = annot?.["/Rect"] as number[];
    for (const n of rect) expect(Math.round(n * 1000) / 1000).toBe(n);
    if (item.kind === "link") {
      expect(annot?.["/AP"]).toBeUndefined();
      expect(annot?.["/Contents"]).toBeUndefined();
      return;
    }
    const ap = value((annot?.["/AP"] as Json)["/N"]).stream!;
    expect(ap.dict["/Subtype"]).toBe("/Form");
    if (item.kind !== "note") expect(ap.dict["/BBox"]).toEqual(rect);
    else expect(rect).toEqual([300, 480, 320, 500]);
    const content = Buffer.from(ap.data, "base64").toString("latin1");
    // Shortest form, at most 3 decimals: no exponents, no trailing zeros.
    expect(content).not.toMatch(/\d\.\d{4,}|\.\d*0(?![\d.])|\de[+-]?\d/);
  });

  it("writes the entries particular to each kind", () => {
    const hl = byNm.get(table[0][1].id)!;
    expect(hl["/QuadPoints"]).toEqual([72, 712, 200, 712, 72, 700, 200, 700, 72, 698, 150.123, 698, 72, 686, 150.123, 686]);
    expect(hl["/Rect"]).toEqual([72, 686, 200, 712]);
    expect(hl["/C"]).toEqual([1, 0.88, 0.3]);
    const note = byNm.get(table[3][1].id)!;
    expect([note["/F"], note["/Name"], note["/Open"]]).toEqual([28, "/Comment", false]);
    const redact = byNm.get(table[19][1].id)!;
    expect(redact["/Contents"]).toBeUndefined();
    const link = byNm.get(table[14][1].id)!;
    const action = link["/A"] as Json;
    expect((action["/D"] as unknown[])[1]).toBe("/XYZ");
    expect(value((action["/D"] as unknown[])[0]).value?.["/Type"]).toBe("/Page");
    const pages = JSON.parse(qpdf(["--json", "--json-key=pages", out]).stdout) as { pages: { object: string }[] };
    expect((action["/D"] as unknown[])[0]).toBe(pages.pages[13].object);
    const content = (n: number) => {
      const ap = value((byNm.get(table[n][1].id)!["/AP"] as Json)["/N"]).stream!;
      return Buffer.from(ap.data, "base64").toString("latin1");
    };
    expect(content(1)).toBe("0.55 0.88 0.48 RG\n0.84 w 72 651.2 m 200 651.2 l S");
    expect(content(8)).toBe("0.85 0.17 0.17 RG 2 w\n401 601 98 48 re S");
    const url = byNm.get(table[15][1].id)!;
    expect((url["/A"] as Json)["/URI"]).toBe("u:https://example.com/a(b)");
    const cloud = byNm.get(table[11][1].id)!;
    expect(cloud["/BE"]).toEqual({ "/S": "/C", "/I": 1 });
    const distance = byNm.get(table[16][1].id)!;
    expect(distance["/Contents"]).toBe("u:25.4 mm");
    expect(distance["/IT"]).toBe("/LineDimension");
    const attach = byNm.get(table[20][1].id)!;
    const fileEntry = value(attach["/FS"]).value!;
    expect(fileEntry["/F"]).toBe("u:Bao cao.txt");
    expect(fileEntry["/UF"]).toBe("u:Báo cáo.txt");
  });

  it("copies Vietnamese text back exactly", () => {
    const flat = join(dir, "flat.pdf");
    qpdf(["--flatten-annotations=all", out, flat]);
    // Only the strip under the page's own text.
    const text = (page: number) =>
      execFileSync("pdftotext", ["-f", String(page), "-l", String(page), "-x", "0", "-y", "748", "-W", "612", "-H", "44", flat, "-"], { encoding: "utf8" });
    expect(text(4).trim()).toBe("Sửa lỗi");
    expect(text(2).split(/\s*\n\s*/).filter(Boolean)).toEqual(["Đã duyệt", "Nguyễn Văn A"]);
  });
});

describe("file hygiene and security", () => {
  it("embeds no fonts without text-bearing items", async () => {
    const bytes = new Uint8Array(readFileSync(CORPUS));
    const out = file("nofont.pdf", await writeAnnotationItems(bytes, [{ ...base(), kind: "note", color: "red", x: 10, y: 50, text: "" }], "", { fonts: () => Promise.reject(new Error("no fonts")) }));
    const qdf = qpdf(["--qdf", "--object-streams=disable", out, "-"]).stdout;
    expect(qdf).not.toContain("NotoSans");
    const annots = Object.values(objectsOf(out)).map((o) => (o as { value?: Json }).value).filter((v) => v?.["/Subtype"] === "/Text");
    expect(annots.map((a) => a?.["/T"])).toEqual(["u:Nivra PDF Reader"]);
  });

  it("Vietnamese text box copies back exactly", async () => {
    const text = "Tiếng Việt: được, ở đâu, ưu tiên";
    const bytes = new Uint8Array(readFileSync(CORPUS));
    const out = file("vi.pdf", await writeAnnotationItems(bytes, [{ ...base(5), kind: "textbox", rect: r(20, 5, 600, 35), text, color: "black", size: 12 }], "", { fonts }));
    const flat = join(dir, "vi-flat.pdf");
    qpdf(["--flatten-annotations=all", out, flat]);
    // Only the strip under the page's own text.
    const strip = ["-f", "5", "-l", "5", "-x", "0", "-y", "752", "-W", "612", "-H", "40"];
    expect(execFileSync("pdftotext", [...strip, flat, "-"], { encoding: "utf8" }).trim()).toBe(text);
  });

  it("drops annotations that are no longer referenced", async () => {
    const bytes = new Uint8Array(readFileSync(CORPUS));
    const first = await writeAnnotationItems(bytes, [{ ...base(), id: "deleted-marker-7", kind: "note", color: "red", x: 10, y: 50, text: "gone" }], "", { fonts });
    expect(qpdf(["--qdf", "--object-streams=disable", file("g1.pdf", first), "-"]).stdout).toContain("deleted-marker-7");
    // Remove the annotation from the page only, as a file-annotation delete does.
    const doc = await PDFDocument.load(first, { updateMetadata: false });
    const annots = doc.getPage(0).node.lookup(PDFName.of("Annots"), PDFArray);
    annots.remove(annots.size() - 1);
    const removed = await doc.save();
    const second = await writeAnnotationItems(removed, [{ ...base(), kind: "ink", paths: [[{ x: 1, y: 1 }, { x: 5, y: 5 }]], color: "red", width: 1 }], "", { fonts });
    const qdf = qpdf(["--qdf", "--object-streams=disable", file("g2.pdf", second), "-"]).stdout;
    expect(qdf).not.toContain("deleted-marker-7");
    expect(qpdf(["--check", file("g2b.pdf", second)]).status).toBe(0);
  });

  it("an encrypted source stays encrypted and carries the annotation", async () => {
    const enc = join(dir, "enc.pdf");
    execFileSync("qpdf", ["--encrypt", "u", "o", "256", "--", CORPUS, enc]);
    const bytes = new Uint8Array(readFileSync(enc));
    await expect(writeAnnotationItems(bytes, [], "")).rejects.toThrow("ENCRYPTED");
    const item: AnnotationItem = { ...base(), id: "secret-note-1", kind: "note", color: "red", x: 10, y: 50, text: "x" };
    const saved = await runTransformSecurely(bytes, "u", (plain) => writeAnnotationItems(plain, [item], "", { fonts }));
    const path = file("enc-out.pdf", saved);
    expect(qpdf(["--show-encryption", "--password=u", path]).stdout).toMatch(/R = 6/);
    expect(qpdf(["--check", "--password=u", path]).status).toBe(0);
    expect(qpdf(["--qdf", "--password=u", "--object-streams=disable", path, "-"]).stdout).toContain("secret-note-1");
  }, 60_000);
});
