// Each page's text as poppler reads it, limited to what the page shows: pdftotext also prints text
// that lies outside the crop box (printer's marks, line numbers), which no viewer shows.
import { runTool } from "./externalPdfTools";

interface PageBoxes {
  readonly media: readonly number[];
  readonly crop: readonly number[];
  readonly rotation: number;
}

function boxesOf(path: string): PageBoxes[] {
  const r = runTool("pdfinfo", ["-box", "-f", "1", "-l", "1000000", path]);
  if (r.status !== 0) throw new Error(`pdfinfo failed on ${path}: ${r.stderr}`);
  const pages: { media?: number[]; crop?: number[]; rotation?: number }[] = [];
  for (const line of r.stdout.split("\n")) {
    const m = /^Page\s+(\d+)\s+(MediaBox|CropBox|rot):\s+(.*)$/.exec(line);
    if (!m) continue;
    const page = (pages[Number(m[1]) - 1] ??= {});
    const values = m[3].trim().split(/\s+/).map(Number);
    if (m[2] === "MediaBox") page.media = values;
    else if (m[2] === "CropBox") page.crop = values;
    else page.rotation = values[0];
  }
  return pages.map((p, i) => {
    if (!p.media || !p.crop) throw new Error(`pdfinfo gave no boxes for page ${i + 1} of ${path}`);
    return { media: p.media, crop: p.crop, rotation: p.rotation ?? 0 };
  });
}

/** pdftotext's area options for the crop box: pixels at 72 dpi from the media box's top left. */
function cropArea({ media, crop, rotation }: PageBoxes): string[] {
  if (media.every((v, i) => Math.abs(v - crop[i]) < 0.01)) return [];
  if (rotation % 360 !== 0) throw new Error("a cropped, rotated page needs its own area rule");
  const round = (v: number) => String(Math.round(v));
  return ["-x", round(crop[0] - media[0]), "-y", round(media[3] - crop[3]), "-W", round(crop[2] - crop[0]), "-H", round(crop[3] - crop[1])];
}

/** The visible text of every page, in page order, from runs of pages that share their boxes. */
export function visiblePageTexts(path: string): string[] {
  const boxes = boxesOf(path);
  const texts: string[] = [];
  for (let first = 0; first < boxes.length; ) {
    const area = cropArea(boxes[first]);
    let last = first;
    while (last + 1 < boxes.length && cropArea(boxes[last + 1]).join() === area.join()) last++;
    const r = runTool("pdftotext", ["-q", "-f", String(first + 1), "-l", String(last + 1), ...area, path, "-"]);
    if (r.status !== 0) throw new Error(`pdftotext failed on ${path}: ${r.stderr}`);
    texts.push(...r.stdout.split("\f").slice(0, last - first + 1));
    first = last + 1;
  }
  return texts;
}
