// PDFs made of pictures, judged by poppler: page sizes, and JPEG bytes embedded untouched.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { qpdfCheck, requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { stripJpegMetadata } from "./jpegSegments";
import { pdfFromPictures, pictureLayout, picturesFileName } from "./picturesPdf";

requireTools("pdfimages", "pdfinfo", "qpdf");
const dir = scratchDir();
const PNG = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));

function corpusJpeg(): Uint8Array {
  runTool("pdfimages", ["-j", "-f", "1", "-l", "1", join(corpusDir, "pdfjs-comments.pdf"), join(dir, "src")]);
  return new Uint8Array(readFileSync(join(dir, readdirSync(dir).find((n) => n.startsWith("src") && n.endsWith(".jpg"))!)));
}

describe("pictures to PDF", () => {
  it("lays pictures out: landscape A4 for a wide picture, 0.75 points per pixel when fitted", () => {
    const a4 = pictureLayout(1200, 800, { size: "a4", orientation: "auto", marginMm: 10 });
    expect([a4.pageWidth, a4.pageHeight]).toEqual([841.89, 595.28]);
    expect(a4.x).toBeCloseTo((841.89 - a4.width) / 2, 6);
    expect(Math.min((841.89 - 2 * 28.346) / 900, (595.28 - 2 * 28.346) / 600)).toBeCloseTo(a4.width / 900, 3);
    expect(pictureLayout(1200, 800, { size: "fit", orientation: "auto", marginMm: 0 })).toEqual({ pageWidth: 900, pageHeight: 600, x: 0, y: 0, width: 900, height: 600 });
    expect(pictureLayout(100, 200, { size: "letter", orientation: "landscape", marginMm: 0 }).pageWidth).toBe(792);
    expect(picturesFileName(["photo.final.jpg"], "Images")).toBe("photo.final.pdf");
    expect(picturesFileName(["a.png", "b.png"], "Images")).toBe("Images.pdf");
  });

  it("embeds JPEG bytes as they are, one page per picture, with our name as producer", async () => {
    const jpeg = stripJpegMetadata(corpusJpeg())!;
    const bytes = await pdfFromPictures(
      [
        { bytes: jpeg, jpg: true, width: 1200, height: 800 },
        { bytes: PNG, jpg: false, width: 1, height: 1 },
      ],
      { size: "fit", orientation: "auto", marginMm: 0 },
      "Images",
    );
    const path = writeScratch(dir, "pictures.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    const info = runTool("pdfinfo", ["-f", "1", "-l", "2", path]).stdout;
    expect(info).toMatch(/^Pages:\s+2$/m);
    expect(info).toMatch(/^Producer:\s+Nivra PDF Reader$/m);
    expect(info).toMatch(/^Page\s+1 size:\s+900 x 600 pts/m);
    runTool("pdfimages", ["-j", "-f", "1", "-l", "1", path, join(dir, "back")]);
    const back = readFileSync(join(dir, readdirSync(dir).find((n) => n.startsWith("back") && n.endsWith(".jpg"))!));
    expect(Buffer.from(jpeg).equals(back)).toBe(true);
  });
});
