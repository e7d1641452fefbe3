// Recognized words turned into placed words: each one's baseline start, its baseline and up
// vectors and the gap to the next word, in the page's PDF space, so the text layer can sit exactly
// over the picture's words.

/** A box in picture pixels, y downwards. */
export interface PixelBox {
  readonly x0: number;
  readonly y0: number;
  readonly x1: number;
  readonly y1: number;
}

export interface RecognizedWord {
  readonly text: string;
  readonly confidence: number;
  readonly bbox: PixelBox;
}

export interface RecognizedLine {
  readonly bbox: PixelBox;
  readonly baseline?: PixelBox | null;
  readonly words: readonly RecognizedWord[];
}

export interface RecognizedBlock {
  readonly paragraphs: readonly { readonly lines: readonly RecognizedLine[] }[];
}

export interface Vector {
  readonly x: number;
  readonly y: number;
}

export interface PlacedWord {
  readonly text: string;
  readonly x: number;
  readonly y: number;
  readonly ux: number;
  readonly uy: number;
  readonly vx: number;
  readonly vy: number;
  readonly gap: Vector | null;
}

/** Picture pixels → PDF points (the page viewport's conversion). */
export type ToPdf = (x: number, y: number) => readonly [number, number];

export const MIN_CONFIDENCE = 15;
export const MAX_SLOPE = 0.1;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function usableBaseline(line: RecognizedLine): PixelBox | null {
  const b = line.baseline;
  if (!b || !(b.x1 > b.x0)) return null;
  const { y0: top, y1: bottom } = line.bbox;
  // A baseline above the line or more than a line below it is noise.
  if (b.y0 < top || b.y0 > bottom + (bottom - top)) return null;
  return b;
}

export function placeLine(line: RecognizedLine, toPdf: ToPdf): PlacedWord[] {
  const words = line.words
    .map((w) => ({ ...w, text: w.text.normalize("NFC").trim() }))
    .filter((w) => w.text !== "" && w.confidence > MIN_CONFIDENCE && w.bbox.x1 > w.bbox.x0);
  if (words.length === 0) return [];
  const box = line.bbox;
  const base = usableBaseline(line);
  const s = base ? clamp((base.y1 - base.y0) / (base.x1 - base.x0), -MAX_SLOPE, MAX_SLOPE) : 0;
  const baseAt = (x: number) => (base ? clamp(base.y0 + (x - base.x0) * s, box.y0, box.y1) : box.y1);
  // A skewed line's box is taller than its text by the rise across it; the text's own top at the
  // line's centre sits half that rise below the box's top.
  const rise = Math.abs(s) * (box.x1 - box.x0);
  const top = box.y0 + rise / 2;
  const h = Math.max(4, (baseAt((box.x0 + box.x1) / 2) - top) / 0.9, 0.75 * Math.max(0, box.y1 - box.y0 - rise));
  // Words that would rise less than a pixel are written level (each still starting on the
  // baseline): level text is what the engine and other readers join into lines best.
  const widest = Math.max(...words.map((w) => w.bbox.x1 - w.bbox.x0));
  const tilt = Math.abs(s) * widest < 1 ? 0 : s;

  const point = (x: number, y: number): Vector => {
    const [px, py] = toPdf(x, y);
    return { x: px, y: py };
  };
  const placed: PlacedWord[] = [];
  for (let i = 0; i < words.length; i++) {
    const { x0, x1 } = words[i].bbox;
    const startY = baseAt(x0);
    const endY = startY + (x1 - x0) * tilt;
    const start = point(x0, startY);
    const end = point(x1, endY);
    const top = point(x0, startY - h);
    const next = words[i + 1];
    let gap: Vector | null = null;
    if (next) {
      const nextStart = point(next.bbox.x0, endY + (next.bbox.x0 - x1) * s);
      gap = { x: nextStart.x - end.x, y: nextStart.y - end.y };
    }
    placed.push({
      text: words[i].text,
      x: start.x,
      y: start.y,
      ux: end.x - start.x,
      uy: end.y - start.y,
      vx: top.x - start.x,
      vy: top.y - start.y,
      gap,
    });
  }
  return placed;
}

/** Every line of a page's block structure, in reading order. */
export function placeWords(blocks: readonly RecognizedBlock[] | null | undefined, toPdf: ToPdf): PlacedWord[] {
  const placed: PlacedWord[] = [];
  for (const block of blocks ?? []) {
    for (const paragraph of block.paragraphs) {
      for (const line of paragraph.lines) placed.push(...placeLine(line, toPdf));
    }
  }
  return placed;
}
