import { describe, expect, it } from "vitest";
import { MAX_BITMAP_PIXELS, MAX_BITMAP_SIDE, bitmapSize } from "./bitmapSize";

describe("bitmap size", () => {
  it.each([
    // letter at 125 %: 1020 x 1320 layout pixels
    [1020, 1320, 1, 1020, 1320],
    [1020, 1320, 2, 2040, 2640],
    [1020.7, 1320.4, 1.5, 1531, 1980],
  ])("%f x %f at ratio %f is %i x %i", (w, h, dpr, pw, ph) => {
    const size = bitmapSize(w, h, dpr);
    expect([size.width, size.height]).toEqual([pw, ph]);
  });

  it("caps the pixel count at extreme zoom and keeps the page's proportions", () => {
    // letter at 800 % on a 2x screen: 6528 x 8448 layout pixels
    const size = bitmapSize(6528, 8448, 2);
    expect(size.width * size.height).toBeLessThanOrEqual(MAX_BITMAP_PIXELS);
    expect(size.width * size.height).toBeGreaterThan(MAX_BITMAP_PIXELS * 0.99);
    expect(size.width / size.height).toBeCloseTo(6528 / 8448, 3);
    expect(size.scaleX).toBeCloseTo(size.scaleY, 3);
  });

  it("caps the longest side of long strips", () => {
    const size = bitmapSize(300, 40000, 1);
    expect(size.height).toBe(MAX_BITMAP_SIDE);
    expect(size.width).toBe(61);
  });
});
