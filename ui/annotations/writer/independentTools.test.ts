// Saved annotations as other programs see them: poppler, MuPDF and qpdf.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, StandardFonts } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { runTransformSecurely } from "../../document/documentSecurity";
import { useRealSecurity } from "../../testing/securityWrapper";
import { annotations, resetAnnotationsForTests } from "../../document/annotationStore";
import type { AnnotationItem, Rect } from "../../document/annotationItems";
import { writeAnnotationItems } from "./index";

await useRealSecurity();

const FONT_DIR = join(__dirname, "../../../assets/fonts");
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Bold.ttf"))),
});
const dir = mkdtempSync(join(tmpdir(), "nivra-tools-"));
const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const r = (x1: number, y1: number, x2: number, y2: number): Rect => ({ x1, y1, x2, y2 });
let seq = 0;
const base = (page: number) => ({ id: `tool-${seq++}`, page, created: 0 });

function runBytes(command: string, args: string[]): Buffer {
  const result = spawnSync(command, args, { maxBuffer: 1 << 28 });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}

const run = (command: string, args: string[]): string => runBytes(command, args).toString("utf8");

function file(name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

async function blank(pages: number, label = false): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = label ? await doc.embedFont(StandardFonts.Helvetica) : null;
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([612, 792]);
    if (font) page.drawText(`Sheet ${i}`, { x: 72, y: 720, size: 14, font });
  }
  return doc.save();
}

// Every kind that becomes an annotation, spread over two blank pages.
const items: AnnotationItem[] = [
  { ...base(1), kind: "highlight", style: "highlight", color: "yellow", rects: [r(72, 700, 200, 712)], text: "" },
  { ...base(1), kind: "highlight", style: "underline", color: "green", rects: [r(72, 650, 200, 662)], text: "" },
  { ...base(1), kind: "highlight", style: "strikeout", color: "red", rects: [r(72, 620, 200, 632)], text: "" },
  { ...base(1), kind: "note", color: "yellow", x: 300, y: 700, text: "Ghi chú" },
  { ...base(1), kind: "textbox", rect: r(100, 420, 300, 460), text: "Xin chào Việt Nam", color: "blue", size: 12 },
  { ...base(1), kind: "textbox", rect: r(100, 300, 250, 340), text: "Callout", color: "red", size: 10, callout: { x: 330, y: 260 } },
  { ...base(1), kind: "ink", paths: [[{ x: 400, y: 100 }, { x: 450, y: 160 }, { x: 500, y: 110 }]], color: "black", width: 2 },
  { ...base(1), kind: "line", p1: { x: 50, y: 50 }, p2: { x: 150, y: 90 }, arrow: true, color: "blue", width: 1.5 },
  { ...base(1), kind: "shape", shape: "rect", rect: r(400, 600, 500, 650), color: "red", width: 2 },
  { ...base(1), kind: "shape", shape: "ellipse", rect: r(400, 500, 500, 560), color: "green", width: 1 },
  { ...base(2), kind: "polygon", points: [{ x: 100, y: 100 }, { x: 200, y: 100 }, { x: 150, y: 180 }], cloud: true, color: "blue", width: 1 },
  { ...base(2), kind: "polygon", points: [{ x: 300, y: 100 }, { x: 360, y: 100 }, { x: 330, y: 150 }], cloud: false, color: "red", width: 1 },
  { ...base(2), kind: "stamp", stamp: "approved", label: "Approved", rect: r(300, 300, 450, 350) },
  { ...base(2), kind: "measure", mode: "distance", points: [{ x: 100, y: 500 }, { x: 200, y: 500 }], scale: { ratio: 1, unit: "mm" }, color: "red" },
  { ...base(2), kind: "measure", mode: "perimeter", points: [{ x: 100, y: 600 }, { x: 172, y: 600 }, { x: 172, y: 650 }], scale: { ratio: 2, unit: "cm" }, color: "blue" },
  { ...base(2), kind: "measure", mode: "area", points: [{ x: 300, y: 600 }, { x: 372, y: 600 }, { x: 372, y: 672 }], scale: { ratio: 1, unit: "in" }, color: "green" },
  { ...base(2), kind: "attach", rect: r(500, 700, 518, 718), name: "Báo cáo.bin", mime: "application/octet-stream", data: new Uint8Array([0, 255, 1, 254, 10, 13]), description: "" },
  { ...base(2), kind: "image", dataUrl: PNG, rect: r(450, 400, 500, 450) },
  { ...base(2), kind: "link", rect: r(50, 720, 150, 740), target: { type: "url", url: "https://example.com/" } },
];

interface Gray {
  width: number;
  height: number;
  pixels: Uint8Array;
}

/** Reads a binary PGM (P5) as written by pdftoppm -gray and mutool. */
function pgm(bytes: Buffer): Gray {
  const header = bytes.toString("latin1", 0, 64).match(/^P5\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s/);
  if (!header) throw new Error("not a PGM");
  return { width: +header[1], height: +header[2], pixels: new Uint8Array(bytes.subarray(header[0].length)) };
}

const DPI = 36;
const toPx = DPI / 72;

function poppler(path: string, page: number, hide = false): Gray {
  return pgm(runBytes("pdftoppm", ["-r", String(DPI), "-gray", "-f", String(page), "-l", String(page), ...(hide ? ["-hide-annotations"] : []), path]));
}

function mupdf(path: string, page: number): Gray {
  const out = join(dir, `mu-${page}.pgm`);
  run("mutool", ["draw", "-q", "-r", String(DPI), "-c", "gray", "-o", out, path, String(page)]);
  return pgm(readFileSync(out));
}

/** Rectangles in pixels (y down), grown by a pixel for anti-aliasing. */
function pixelRects(rects: readonly number[][], height: number) {
  return rects.map(([x1, y1, x2, y2]) => ({
    left: Math.floor(x1 * toPx) - 1,
    right: Math.ceil(x2 * toPx) + 1,
    top: height - Math.ceil(y2 * toPx) - 1,
    bottom: height - Math.floor(y1 * toPx) + 1,
  }));
}

function annotRects(path: string, page: number, password?: string): { subtype: string; rect: number[]; hasStreamAppearance: boolean }[] {
  const json = JSON.parse(run("qpdf", ["--json", "--json-key=qpdf", ...(password ? [`--password=${password}`] : []), path])) as { qpdf: [unknown, Record<string, { value?: Record<string, unknown> }>] };
  const objects = json.qpdf[1];
  const pageRefs = Object.entries(objects)
    .filter(([, o]) => o.value?.["/Type"] === "/Page")
    .map(([key]) => key);
  const pageObject = objects[pageRefs[page - 1]].value!;
  const refs = (pageObject["/Annots"] as string[] | undefined) ?? [];
  return refs.map((ref) => {
    const annot = objects[`obj:${ref}`].value!;
    const ap = annot["/AP"] as { "/N"?: string } | undefined;
    const normal = ap?.["/N"] ? objects[`obj:${ap["/N"]}`] : undefined;
    return { subtype: annot["/Subtype"] as string, rect: annot["/Rect"] as number[], hasStreamAppearance: !!normal && "stream" in (normal as object) };
  });
}

let saved: string;
beforeAll(async () => {
  saved = file("every-kind.pdf", await writeAnnotationItems(await blank(2), items, "Tester", { fonts, now: new Date(0) }));
}, 60_000);

describe("saved annotations in other programs", () => {
  it("qpdf finds the file sound and every annotation but links carries a stream appearance", () => {
    expect(spawnSync("qpdf", ["--check", saved]).status).toBe(0);
    const all = [...annotRects(saved, 1), ...annotRects(saved, 2)];
    expect(all.length).toBe(items.length - 1); // the picture is drawn into the page
    for (const a of all) expect([a.subtype, a.hasStreamAppearance]).toEqual([a.subtype, a.subtype !== "/Link"]);
  });

  it.each([1, 2])("page %i: poppler and MuPDF draw every annotation, and nothing outside the rectangles", (page) => {
    const annots = annotRects(saved, page).filter((a) => a.subtype !== "/Link");
    // Page content (the picture item) may differ at its edges between the two programs.
    const content = pixelRects(
      items.filter((i) => i.page === page && i.kind === "image").map((i) => ("rect" in i ? [i.rect.x1, i.rect.y1, i.rect.x2, i.rect.y2] : [])),
      poppler(saved, page, true).height,
    );
    const hidden = poppler(saved, page, true);
    // The picture item is page content: it shows in the hidden render too.
    const renders = { poppler: poppler(saved, page), mupdf: mupdf(saved, page) };
    for (const [name, shown] of Object.entries(renders)) {
      expect([name, shown.width, shown.height]).toEqual([name, hidden.width, hidden.height]);
      const boxes = pixelRects(annots.map((a) => a.rect), shown.height);
      const inked = new Array(boxes.length).fill(false);
      const strays: string[] = [];
      for (let y = 0; y < shown.height; y++) {
        for (let x = 0; x < shown.width; x++) {
          const i = y * shown.width + x;
          if (Math.abs(shown.pixels[i] - hidden.pixels[i]) < 24) continue;
          const inside = boxes.map((b) => x >= b.left && x <= b.right && y >= b.top && y <= b.bottom);
          inside.forEach((yes, k) => yes && (inked[k] = true));
          const inContent = content.some((b) => x >= b.left && x <= b.right && y >= b.top && y <= b.bottom);
          if (!inside.some(Boolean) && !inContent) strays.push(`${x},${y}`);
        }
      }
      expect([name, strays.slice(0, 5)]).toEqual([name, []]);
      expect([name, annots.filter((_, k) => !inked[k]).map((a) => a.subtype)]).toEqual([name, []]);
    }
  });

  it("the text box's font is an embedded NotoSans subset with a Unicode map, and its text reads back", () => {
    const fontsOut = run("pdffonts", [saved]);
    const noto = fontsOut.split("\n").filter((line) => /\+NotoSans/.test(line));
    expect(noto.length).toBeGreaterThan(0);
    for (const line of noto) expect(line).toMatch(/\byes\s+yes\s+yes\b/); // emb sub uni
    expect(run("pdftotext", ["-f", "1", "-l", "1", saved, "-"])).toContain("Xin chào Việt Nam");
  });

  it("the attachment comes back byte for byte through pdfdetach", () => {
    const list = run("pdfdetach", ["-list", saved]);
    expect(list).toMatch(/1 embedded files/);
    const out = join(dir, "detached.bin");
    run("pdfdetach", ["-save", "1", "-o", out, saved]);
    expect([...readFileSync(out)]).toEqual([0, 255, 1, 254, 10, 13]);
  });
});

describe("saving around other changes", () => {
  it("an AES-128 document keeps its encryption", async () => {
    const plain = file("plain.pdf", await blank(1));
    const encrypted = join(dir, "aes128.pdf");
    run("qpdf", ["--encrypt", "u", "o", "128", "--use-aes=y", "--", plain, encrypted]);
    const highlight = items[0];
    const out = file(
      "aes128-annotated.pdf",
      await runTransformSecurely(new Uint8Array(readFileSync(encrypted)), "u", (bytes) => writeAnnotationItems(bytes, [highlight], "Tester", { fonts })),
    );
    const shown = run("qpdf", ["--show-encryption", "--password=u", out]);
    expect(shown).toMatch(/R = 4/);
    expect(shown).toMatch(/stream encryption method: AESv2/);
    expect(spawnSync("qpdf", ["--check", "--password=u", out]).status).toBe(0);
    expect(annotRects(out, 1, "u").map((a) => a.subtype)).toEqual(["/Highlight"]);
  });

  it("a highlight on page 5 stays on that sheet after pages 2 and 4 are deleted", async () => {
    resetAnnotationsForTests();
    const source = file("six.pdf", await blank(6, true));
    annotations.add("six", { ...base(5), kind: "highlight", style: "highlight", color: "yellow", rects: [r(72, 715, 140, 735)], text: "Sheet 5" });
    // What deleting pages does to the document and to its items.
    const cut = join(dir, "six-cut.pdf");
    run("qpdf", [source, "--pages", source, "1,3,5-6", "--", cut]);
    annotations.remapPages("six", (p) => (p === 2 || p === 4 ? null : p - (p > 4 ? 2 : p > 2 ? 1 : 0)));
    const [moved] = annotations.list("six");
    expect(moved.page).toBe(3);
    const out = file("six-saved.pdf", await writeAnnotationItems(new Uint8Array(readFileSync(cut)), annotations.list("six"), "Tester", { fonts }));
    expect(run("pdftotext", ["-f", "3", "-l", "3", out, "-"])).toContain("Sheet 5");
    expect(annotRects(out, 3).map((a) => a.subtype)).toEqual(["/Highlight"]);
    expect([1, 2, 4].map((p) => annotRects(out, p).length)).toEqual([0, 0, 0]);
  });
});
