// Page pictures judged by pngcheck, unzip and exiftool: their pixel sizes follow the page size in
// points and the resolution, the archive tests clean, and JPEGs carry no EXIF.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { createCanvas } from "@napi-rs/canvas";
import * as pdfjs from "pdfjs-dist";
import { afterAll, describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { exportPages, exportScale, pictureName, safeName, type SurfaceFactory } from "./pageExport";

requireTools("pngcheck", "unzip", "exiftool", "pdfinfo");
// Node 20 lacks what the engine's image decoding uses; the webview has it.
if (!("transferToFixedLength" in ArrayBuffer.prototype)) {
  Object.defineProperty(ArrayBuffer.prototype, "transferToFixedLength", {
    configurable: true,
    value(this: ArrayBuffer) {
      return this.slice(0);
    },
  });
}
const dir = scratchDir();

const surface: SurfaceFactory = (width, height) => {
  const canvas = createCanvas(width, height);
  return {
    canvas,
    encode: async (format) => new Uint8Array(format === "png" ? await canvas.encode("png") : await canvas.encode("jpeg", 92)),
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
};

const tasks: { destroy(): Promise<void> }[] = [];
afterAll(async () => {
  for (const task of tasks) await task.destroy();
});

async function open(name: string) {
  const data = new Uint8Array(readFileSync(join(corpusDir, name)));
  const task = pdfjs.getDocument({ data, isOffscreenCanvasSupported: false, standardFontDataUrl: join(__dirname, "../../node_modules/pdfjs-dist/standard_fonts/") });
  tasks.push(task);
  return task.promise;
}

/** Page sizes in points as pdfinfo reads them, turned as displayed. */
function pageSizes(name: string, last: number): { width: number; height: number }[] {
  const out = runTool("pdfinfo", ["-f", "1", "-l", String(last), join(corpusDir, name)]).stdout;
  const sizes = [...out.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  const rots = [...out.matchAll(/^Page\s+\d+ rot:\s+(\d+)/gm)].map((m) => Number(m[1]));
  return sizes.map(([w, h], i) => (rots[i] % 180 === 90 ? { width: h, height: w } : { width: w, height: h }));
}

function pngSize(path: string): { width: number; height: number } {
  const bytes = readFileSync(path);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe("pages to pictures", { timeout: 60_000 }, () => {
  it("packs several pages into a ZIP that tests clean, each PNG sized round(points × dpi / 72)", async () => {
    const name = "pdfjs-rotation.pdf";
    const doc = await open(name);
    const progress: number[] = [];
    const result = await exportPages({ doc, docName: "Rotation.PDF", pages: [1, 2], format: "png", dpi: 150, surface, onProgress: (p) => progress.push(p.page) });
    expect(result.name).toBe("Rotation-images.zip");
    expect(progress).toEqual([1, 2]);
    const zip = writeScratch(dir, result.name, result.bytes);
    expect(runTool("unzip", ["-t", zip]).stdout).toMatch(/No errors detected/);
    const out = join(dir, "unzipped");
    runTool("unzip", ["-o", "-d", out, zip]);
    expect(readdirSync(out).sort()).toEqual(["Rotation-1.png", "Rotation-2.png"]);
    pageSizes(name, 2).forEach((size, i) => {
      const path = join(out, `Rotation-${i + 1}.png`);
      expect(runTool("pngcheck", [path]).status).toBe(0);
      expect(pngSize(path)).toEqual({ width: Math.round((size.width * 150) / 72), height: Math.round((size.height * 150) / 72) });
    });
  });

  it("saves a single page as a JPEG without EXIF", async () => {
    const doc = await open("pdfjs-tracemonkey.pdf");
    const result = await exportPages({ doc, docName: "trace.pdf", pages: [3], format: "jpg", dpi: 72, surface });
    expect(result.name).toBe("trace-03.jpg");
    const path = writeScratch(dir, result.name, result.bytes);
    const tags = JSON.parse(runTool("exiftool", ["-j", "-G", "-EXIF:all", "-XMP:all", path]).stdout)[0] as Record<string, unknown>;
    expect(Object.keys(tags).filter((k) => /^(EXIF|XMP):/.test(k))).toEqual([]);
    expect(JSON.parse(runTool("exiftool", ["-j", "-ImageWidth", path]).stdout)[0].ImageWidth).toBe(612);
  });

  it("caps the longer side at 14,000 pixels and names entries without path characters", () => {
    expect(exportScale(300, 5000, 2000) * 5000).toBeCloseTo(14000, 6);
    expect(exportScale(300, 612, 792)).toBeCloseTo(300 / 72, 9);
    expect(pictureName("Report", 7, 120, "png")).toBe("Report-007.png");
    for (const bad of ["../x", "a/b\\c", "..", "..\\..\\evil"]) expect(safeName(bad)).not.toMatch(/[/\\]|\.\./);
  });

  it("stops between pages when cancelled", async () => {
    const doc = await open("pdfjs-tracemonkey.pdf");
    let seen = 0;
    const run = exportPages({ doc, docName: "t", pages: [1, 2, 3], format: "png", dpi: 72, surface, onProgress: () => seen++, cancelled: () => seen >= 1 });
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
    expect(seen).toBe(1);
  });
});
