// EXIF handling judged by exiftool: the orientation it wrote is the one read, and nothing personal
// survives the strip while the image data stays byte for byte.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { jpegOrientation, stripJpegMetadata } from "./jpegSegments";

requireTools("pdfimages");
const dir = scratchDir();

/** A real photo-sized JPEG out of the corpus, with EXIF and a comment written by exiftool. */
function photo(orientation: number): Uint8Array {
  const base = join(dir, `photo-${orientation}`);
  runTool("pdfimages", ["-j", "-f", "1", "-l", "1", join(corpusDir, "pdfjs-comments.pdf"), base]);
  const jpg = readdirSync(dir).find((name) => name.startsWith(`photo-${orientation}`) && name.endsWith(".jpg"))!;
  const path = join(dir, jpg);
  const r = runTool("exiftool", [
    "-overwrite_original",
    `-Orientation#=${orientation}`,
    "-GPSLatitude=48.8584",
    "-GPSLatitudeRef=N",
    "-SerialNumber=CAM123456",
    "-Comment=private comment",
    "-XMP-dc:Creator=Someone",
    "-IPTC:City=Hanoi",
    path,
  ]);
  expect(r.status, r.stderr).toBe(0);
  return new Uint8Array(readFileSync(path));
}

function exif(bytes: Uint8Array): Record<string, unknown> {
  const path = writeScratch(dir, `check-${Math.random().toString(36).slice(2)}.jpg`, bytes);
  return (JSON.parse(runTool("exiftool", ["-j", "-a", "-G1", path]).stdout) as Record<string, unknown>[])[0];
}

const scanData = (bytes: Uint8Array) => {
  for (let i = 2; i + 1 < bytes.length; i++) if (bytes[i] === 0xff && bytes[i + 1] === 0xda) return Buffer.from(bytes.subarray(i));
  throw new Error("no scan");
};

describe("JPEG metadata", { timeout: 60_000 }, () => {
  requireTools("exiftool");

  it.each([1, 3, 6, 8])("reads orientation %i as exiftool wrote it", (orientation) => {
    expect(jpegOrientation(photo(orientation))).toBe(orientation);
  });

  it("strips GPS, serial, thumbnail data, IPTC and comments, keeping the image data bytes", () => {
    const source = photo(1);
    const before = exif(source);
    expect(JSON.stringify(before)).toMatch(/CAM123456|GPSLatitude/);
    const stripped = stripJpegMetadata(source)!;
    const after = JSON.stringify(exif(stripped));
    for (const gone of ["GPS", "CAM123456", "SerialNumber", "private comment", "Hanoi", "Someone", "Orientation"]) expect(after).not.toContain(gone);
    expect(scanData(stripped).equals(scanData(source))).toBe(true);
    expect(runTool("exiftool", ["-validate", "-warning", "-a", writeScratch(dir, "valid.jpg", stripped)]).stdout).not.toMatch(/Error/);
  });

  it("has no orientation without EXIF and refuses what is not a JPEG", () => {
    expect(jpegOrientation(new Uint8Array([0xff, 0xd8, 0xff, 0xda, 0, 2]))).toBe(1);
    expect(stripJpegMetadata(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0, 0]))).toBeNull();
  });
});
