// Word placement on a line's baseline: kept words, slope, text height and gaps, in picture pixels
// (the conversion to PDF space is the viewport's and is passed in).
import { describe, expect, it } from "vitest";
import { placeLine, type RecognizedLine } from "./placeWords";
import { ocrScale, pictureSize } from "./recognizePages";

const px = (x: number, y: number) => [x, y] as const;
const word = (text: string, x0: number, x1: number, confidence = 90, y0 = 0, y1 = 20) => ({ text, confidence, bbox: { x0, y0, x1, y1 } });
const round = (v: number) => Math.round(v * 1000) / 1000;
const shape = (line: RecognizedLine) =>
  placeLine(line, px).map((w) => ({ ...w, x: round(w.x), y: round(w.y), ux: round(w.ux), uy: round(w.uy), vx: round(w.vx), vy: round(w.vy), gap: w.gap && { x: round(w.gap.x), y: round(w.gap.y) } }));

describe("placing a line's words", () => {
  it("keeps words above confidence 15 and bridges the gap to the next kept word", () => {
    const line = { bbox: { x0: 0, y0: 0, x1: 100, y1: 20 }, baseline: { x0: 0, y0: 16, x1: 100, y1: 16 }, words: [word("ab", 0, 40), word("cd", 45, 58, 15), word("  ", 58, 59), word("ef", 60, 100, 16)] };
    // Text height: the larger of (baseline − top) ÷ 0.9 and three quarters of the line box.
    const h = round(16 / 0.9);
    expect(shape(line)).toEqual([
      { text: "ab", x: 0, y: 16, ux: 40, uy: 0, vx: 0, vy: -h, gap: { x: 20, y: 0 } },
      { text: "ef", x: 60, y: 16, ux: 40, uy: 0, vx: 0, vy: -h, gap: null },
    ]);
  });

  it.each([
    // baseline, expected start y, rise over a 50 px word
    ["a steep baseline is held to a slope of 0.1", { x0: 0, y0: 10, x1: 100, y1: 30 }, 10, 5],
    ["a gentle one is followed", { x0: 0, y0: 10, x1: 100, y1: 15 }, 10, 2.5],
    ["one rising under a pixel over the word is written level", { x0: 0, y0: 10, x1: 100, y1: 11 }, 10, 0],
    ["one above the line box is not used", { x0: 0, y0: -5, x1: 100, y1: -5 }, 40, 0],
    ["one more than a line below is not used", { x0: 0, y0: 81, x1: 100, y1: 81 }, 40, 0],
    ["one running right to left is not used", { x0: 100, y0: 10, x1: 0, y1: 10 }, 40, 0],
    ["no baseline means the box's bottom", null, 40, 0],
  ])("%s", (_, baseline, startY, rise) => {
    const [w] = shape({ bbox: { x0: 0, y0: 0, x1: 100, y1: 40 }, baseline, words: [word("skew", 0, 50)] });
    expect([w.y, w.uy]).toEqual([startY, rise]);
  });

  it("stores NFC text and leaves out words without width", () => {
    const placed = placeLine({ bbox: { x0: 0, y0: 0, x1: 100, y1: 20 }, words: [word(" Vie\u0323\u0302t ", 0, 40), word("x", 50, 50)] }, px);
    expect(placed.map((w) => w.text)).toEqual(["Việt"]);
    expect(placed[0].text).toBe("Vi\u1ec7t");
  });
});

describe("the picture of a page", () => {
  it.each([
    ["A4 at 300 dpi", 595.28, 841.89, 300 / 72, { width: 2480, height: 3508 }],
    ["a large page keeps its longer side at 6000 px", 2000, 3000, 2, { width: 4000, height: 6000 }],
  ])("%s", (_, w, h, scale, size) => {
    expect(ocrScale(w, h)).toBeCloseTo(scale, 9);
    expect(pictureSize({ width: w * ocrScale(w, h), height: h * ocrScale(w, h) } as never)).toEqual(size);
  });
});
