import { describe, expect, it } from "vitest";
import { arrowStep, fitRibbon, scrollArrows, type GroupWidths } from "./ribbonFit";

const group = (large: number, normal: number, narrow: number, compact: number): GroupWidths => ({ large, normal, narrow, compact });
const chrome = { normal: 20, narrow: 10 };

// normal total 20+200+300+300+100 = 920, narrow total 10+180+260+260+100 = 810
const groups = [group(2, 200, 180, 80), group(4, 300, 260, 140), group(4, 300, 260, 140), group(0, 100, 100, 100)];

describe("ribbon fitting", () => {
  it("leaves a fitting body alone, allowing one pixel", () => {
    expect(fitRibbon({ box: 919, groups, chrome })).toEqual({ narrow: false, compacted: [], overflow: false });
  });

  it("narrows first, then compacts the group with the most large buttons, rightmost first among equals", () => {
    expect(fitRibbon({ box: 900, groups, chrome })).toEqual({ narrow: true, compacted: [], overflow: false });
    expect(fitRibbon({ box: 750, groups, chrome })).toEqual({ narrow: true, compacted: [2], overflow: false });
    expect(fitRibbon({ box: 640, groups, chrome })).toEqual({ narrow: true, compacted: [2, 1], overflow: false });
    // Groups without large buttons stay: what is left overflows.
    expect(fitRibbon({ box: 300, groups, chrome })).toEqual({ narrow: true, compacted: [2, 1, 0], overflow: true });
  });

  it("the reverse pass un-compacts groups that later compactions made unnecessary", () => {
    // Compacting 1 alone saves 20, not enough; compacting 0 as well saves 220; then 1 is not needed.
    const uneven = [group(1, 400, 400, 200), group(3, 200, 200, 180)];
    expect(fitRibbon({ box: 500, groups: uneven, chrome: { normal: 0, narrow: 0 } })).toEqual({
      narrow: true,
      compacted: [0],
      overflow: false,
    });
  });

  it("is stable: the decision does not depend on the marks of the previous pass", () => {
    for (let box = 200; box <= 1000; box += 7) {
      const first = fitRibbon({ box, groups, chrome });
      expect(fitRibbon({ box, groups, chrome })).toEqual(first);
      // Monotonic: a wider box never compacts more groups.
      const wider = fitRibbon({ box: box + 7, groups, chrome });
      expect(wider.compacted.length).toBeLessThanOrEqual(first.compacted.length);
    }
  });

  it("scroll arrows and their step", () => {
    expect(scrollArrows(0, 1000, 600)).toEqual({ left: false, right: true });
    expect(scrollArrows(399.5, 1000, 600)).toEqual({ left: true, right: false });
    expect(scrollArrows(1, 600, 600)).toEqual({ left: false, right: false });
    expect(arrowStep(200)).toBe(160);
    expect(arrowStep(1000)).toBe(600);
  });
});
