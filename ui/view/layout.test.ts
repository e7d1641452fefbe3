import { describe, expect, it } from "vitest";
import {
  autoScrollPixelsPerSecond,
  autoScrollStep,
  buildSpreads,
  centreOn,
  fitScale,
  layoutPane,
  nextZoomStep,
  pageBoxSize,
  pagePointAt,
  pagesInZone,
  previousZoomStep,
  readingPosition,
  wheelTurn,
  type PageBox,
} from "./layout";

const letter = { width: 612, height: 792 };

describe("zoom steps", () => {
  it.each([
    [1, 1.1, 0.9],
    [1.26, 1.5, 1.25],
    [8, 8, 6.4],
    [0.1, 0.25, 0.1],
    [1.0005, 1.1, 0.9],
    [20, 8, 8],
  ])("from %s: in %s, out %s", (s, up, down) => {
    expect(nextZoomStep(s)).toBe(up);
    expect(previousZoomStep(s)).toBe(down);
  });
});

describe("spreads", () => {
  it.each([
    ["continuous", false, false, 3, [[1], [2], [3]]],
    ["facing", false, false, 5, [[1, 2], [3, 4], [5]]],
    ["facing", true, false, 7, [[1], [2, 3], [4, 5], [6, 7]]],
    ["continuousFacing", true, true, 7, [[7], [6, 5], [4, 3], [2, 1]]],
    ["single", false, true, 3, [[3], [2], [1]]],
    ["facing", true, false, 0, []],
  ] as const)("%s cover=%s reverse=%s of %i pages", (layout, cover, reverse, count, expected) => {
    expect(buildSpreads(count, layout, cover, reverse)).toEqual(expected);
  });
});

describe("page boxes", () => {
  it("uses the page size, swaps on quarter turns, falls back to letter", () => {
    expect(pageBoxSize([{ width: 300, height: 600 }], 1, 0, 1)).toEqual({ width: 400, height: 800 });
    expect(pageBoxSize([{ width: 300, height: 600 }], 1, 270, 0.75)).toEqual({ width: 600, height: 300 });
    expect(pageBoxSize([], 4, 180, 1)).toEqual({ width: 816, height: 1056 });
  });

  it("stacks continuous spreads with padding and gaps, centred and top-aligned", () => {
    const sizes = [letter, { width: 306, height: 396 }, letter];
    const out = layoutPane({
      pageCount: 3, pageSizes: sizes, scale: 0.75, rotation: 0, page: 1, paneWidth: 2000,
      view: { layout: "continuousFacing", coverPage: true, reverse: false },
    });
    // letter at 0.75 is 612 x 792 px; the half page 306 x 396.
    expect(out.boxes).toEqual([
      { page: 1, x: (2000 - 612) / 2, y: 24, width: 612, height: 792 },
      { page: 2, x: (2000 - 926) / 2, y: 24 + 792 + 16, width: 306, height: 396 },
      { page: 3, x: (2000 - 926) / 2 + 314, y: 24 + 792 + 16, width: 612, height: 792 },
    ]);
    expect(out.height).toBe(24 + 792 + 16 + 792 + 24);
    expect(out.width).toBe(2000);
  });

  it("widens the content past a narrow pane and shows only the current spread when paged", () => {
    const out = layoutPane({
      pageCount: 5, pageSizes: [], scale: 1, rotation: 0, page: 4, paneWidth: 300,
      view: { layout: "facing", coverPage: false, reverse: false },
    });
    expect(out.boxes.map((b) => b.page)).toEqual([3, 4]);
    expect(out.width).toBe(816 * 2 + 8 + 48);
    expect(out.boxes[0].x).toBe(24);
    expect(out.height).toBe(1056 + 48);
  });
});

describe("fit scale", () => {
  const sizes = [letter, letter, letter];
  it.each([
    // pane 1000 x 800, letter = 816 x 1056 px at zoom 1
    ["fitWidth", [1], false, (1000 - 48) / 816],
    ["fitPage", [1], false, (800 - 48) / 1056],
    ["fitVisible", [1], false, (1000 - 8) / 816],
    // a lone cover page in a facing layout counts twice
    ["fitWidth", [1], true, (1000 - 48 - 8) / 1632],
    ["fitWidth", [2, 3], true, (1000 - 48 - 8) / 1632],
  ] as const)("%s of %j facing=%s", (mode, spread, facing, expected) => {
    expect(fitScale(mode, spread, facing, sizes, 0, 1000, 800)).toBeCloseTo(expected, 10);
  });

  it("uses the rotated box and clamps; custom or an unknown width gives nothing", () => {
    expect(fitScale("fitWidth", [1], false, sizes, 90, 1000, 800)).toBeCloseTo((1000 - 48) / 1056, 10);
    expect(fitScale("fitWidth", [1], false, [{ width: 1, height: 1 }], 0, 1000, 800)).toBe(8);
    expect(fitScale("custom", [1], false, sizes, 0, 1000, 800)).toBeNull();
    expect(fitScale("fitPage", [1], false, sizes, 0, 0, 800)).toBeNull();
  });
});

describe("reading line", () => {
  // Two facing rows and a row whose right page is 1 px lower than its left.
  const boxes: PageBox[] = [
    { page: 1, x: 0, y: 24, width: 100, height: 200 },
    { page: 2, x: 108, y: 24, width: 100, height: 200 },
    { page: 3, x: 0, y: 240, width: 100, height: 200 },
    { page: 4, x: 108, y: 240.5, width: 100, height: 200 },
  ];
  it.each([
    [0, 100, 1, 0],
    [300, 100, 3, (300 + 12 - 240) / 200],
    [200, 200, 3, 0],
    [199, 100, 1, (199 + 12 - 24) / 200],
  ])("scroll %i, pane %i: page %i at %f", (top, paneHeight, page, fraction) => {
    const at = readingPosition(boxes, top, paneHeight)!;
    expect(at.page).toBe(page);
    expect(at.fraction).toBeCloseTo(fraction, 10);
  });
});

describe("render zone", () => {
  it("keeps ten letter pages' middle four for a view at 5000 px", () => {
    const pane = layoutPane({ pageCount: 10, pageSizes: [], scale: 1, rotation: 0, view: { layout: "continuous", coverPage: false, reverse: false }, page: 1, paneWidth: 900 });
    expect(pagesInZone(pane.boxes, { top: 5000, left: 0, width: 900, height: 800 })).toEqual([4, 5, 6, 7]);
  });

  // A facing row whose tall left page reaches the zone while its short right page does not,
  // and a row beside the view when scrolled sideways.
  const boxes: PageBox[] = [
    { page: 1, x: 0, y: 0, width: 100, height: 900 },
    { page: 2, x: 108, y: 0, width: 100, height: 100 },
    { page: 3, x: 0, y: 916, width: 100, height: 100 },
    { page: 4, x: 108, y: 916, width: 100, height: 100 },
    { page: 5, x: 0, y: 3000, width: 100, height: 100 },
  ];
  it.each([
    [{ top: 2000, left: 0, width: 300, height: 100 }, [1, 3, 4, 5]],
    [{ top: 2000, left: 150, width: 300, height: 100 }, [4]],
    [{ top: 1699, left: 0, width: 300, height: 100 }, [1, 3, 4]],
    [{ top: 5000, left: 0, width: 300, height: 100 }, []],
  ])("view %o takes %o", (view, pages) => {
    expect(pagesInZone(boxes, view)).toEqual(pages);
  });
});

describe("zoom at a point", () => {
  const boxes: PageBox[] = [
    { page: 1, x: 50, y: 24, width: 100, height: 200 },
    { page: 2, x: 50, y: 240, width: 100, height: 200 },
  ];
  it.each([
    [100, 124, 1, 0.5, 0.5],
    [0, 232, 1, -0.5, 1.04],
    [160, 500, 2, 1.1, 1.3],
  ])("point (%i, %i) lies on page %i at (%f, %f)", (x, y, page, fx, fy) => {
    const p = pagePointAt(boxes, x, y)!;
    expect(p.page).toBe(page);
    expect(p.fx).toBeCloseTo(fx, 10);
    expect(p.fy).toBeCloseTo(fy, 10);
  });

  it("centres a page point in the pane", () => {
    expect(centreOn(boxes[1], 0.5, 0.25, 400, 300)).toEqual({ left: 100 - 200, top: 290 - 150 });
  });
});

describe("auto-scroll", () => {
  it("runs at 12s + 3s² px/s and moves only whole pixels", () => {
    expect(autoScrollPixelsPerSecond(1)).toBe(15);
    expect(autoScrollPixelsPerSecond(10)).toBe(420);
    // 15 px/s at 60 frames a second is a quarter pixel a frame: one pixel every fourth frame.
    let carried = 0;
    const moves: number[] = [];
    for (let frame = 0; frame < 8; frame++) {
      const step = autoScrollStep(carried, 1000 / 60, 1);
      moves.push(step.pixels);
      carried = step.carried;
    }
    expect(moves).toEqual([0, 0, 0, 1, 0, 0, 0, 1]);
    expect(autoScrollStep(0.5, 1000, 10)).toEqual({ pixels: 420, carried: 0.5 });
  });
});

describe("paged wheel turns", () => {
  const bottom = { top: 500, height: 1000, clientHeight: 499 };
  const top = { top: 0, height: 1000, clientHeight: 500 };
  it.each([
    [100, bottom, 1000, 0, 1],
    [100, bottom, 1000, 700, 0],
    [100, bottom, 1000, 650, 1],
    [-100, bottom, 1000, 0, 0],
    [-100, top, 1000, 0, -1],
    [100, { top: 100, height: 1000, clientHeight: 500 }, 1000, 0, 0],
  ])("delta %i", (deltaY, scroll, now, last, expected) => {
    expect(wheelTurn(deltaY, scroll, now, last)).toBe(expected);
  });
});
