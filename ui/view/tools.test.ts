import { describe, expect, it } from "vitest";
import type { PageBox } from "./layout";
import { bitmapParts, loupeArea, marqueeDragStarted, marqueeRelease, rectBetween, snapshotTooSmall } from "./tools";

describe("snapshot rectangle", () => {
  it.each([
    [{ x: 10, y: 10 }, { x: 15, y: 210 }, true],
    [{ x: 10, y: 10 }, { x: 16, y: 16 }, false],
    [{ x: 100, y: 300 }, { x: 20, y: 290 }, false],
    [{ x: 100, y: 300 }, { x: 20, y: 296 }, true],
  ])("from %j to %j: too small %s", (a, b, small) => {
    expect(snapshotTooSmall(rectBetween(a, b))).toBe(small);
  });
});

describe("marquee zoom", () => {
  it.each([
    [{ x: 3, y: -3 }, false],
    [{ x: 4, y: 0 }, true],
    [{ x: 0, y: -4 }, true],
  ])("a move of %j starts a drag: %s", (d, started) => {
    expect(marqueeDragStarted({ x: 50, y: 50 }, { x: 50 + d.x, y: 50 + d.y })).toBe(started);
  });

  it.each([
    [null, { kind: "stepIn", at: { x: 7, y: 9 } }],
    [{ x: 0, y: 0, width: 5, height: 300 }, { kind: "stepIn", at: { x: 7, y: 9 } }],
    // pane 800 x 600: a 200 x 100 box limits at 4x
    [{ x: 100, y: 100, width: 200, height: 100 }, { kind: "zoomTo", scale: 4, at: { x: 200, y: 150 } }],
    // a 400 x 60 box limits at 2x by width
    [{ x: 0, y: 0, width: 400, height: 60 }, { kind: "zoomTo", scale: 2, at: { x: 200, y: 30 } }],
    // a tiny box is held at the zoom limit
    [{ x: 0, y: 0, width: 6, height: 6 }, { kind: "zoomTo", scale: 8, at: { x: 3, y: 3 } }],
  ])("release with %j", (rect, outcome) => {
    expect(marqueeRelease(rect, { x: 7, y: 9 }, 1, 800, 600)).toEqual(outcome);
  });
});

describe("bitmap parts under an area", () => {
  const boxes: PageBox[] = [
    { page: 1, x: 100, y: 24, width: 200, height: 400 },
    { page: 2, x: 308, y: 24, width: 200, height: 400 },
    { page: 3, x: 100, y: 440, width: 200, height: 400 },
  ];
  it("cuts the area along the boxes it covers, in page fractions and area pixels", () => {
    expect(bitmapParts(boxes, { x: 250, y: 224, width: 100, height: 50 })).toEqual([
      { page: 1, source: { x: 0.75, y: 0.5, width: 0.25, height: 0.125 }, target: { x: 0, y: 0, width: 50, height: 50 } },
      { page: 2, source: { x: 0, y: 0.5, width: 0.21, height: 0.125 }, target: { x: 58, y: 0, width: 42, height: 50 } },
    ]);
    expect(bitmapParts(boxes, { x: 0, y: 0, width: 90, height: 900 })).toEqual([]);
  });

  it("takes the loupe square around the pointer", () => {
    expect(loupeArea({ x: 100, y: 200 }, 4)).toEqual({ x: 72.5, y: 172.5, width: 55, height: 55 });
  });
});
