import { describe, expect, it } from "vitest";
import {
  BLANK,
  MAX_RASTER_PIXELS,
  fallbackLayout,
  hostSettings,
  placePage,
  planRaster,
  rangeInvalid,
  renderRotation,
  selectPages,
  sheetSequence,
  toGray,
  clampCopies,
} from "./printOps";
import type { PageLayout } from "../document/bridge";

// A4 portrait at 600 dpi with 5 mm margins.
const a4: PageLayout = fallbackLayout({ id: 9, name: "A4", widthMm: 210, heightMm: 297 }, 1);

describe("page selection", () => {
  it.each([
    ["all", "", "all", false, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ["current", "", "all", false, [4]],
    ["pages", "3-", "all", false, [3, 4, 5, 6, 7, 8, 9, 10]],
    ["pages", "-2", "all", false, [1, 2]],
    ["pages", "2-100", "all", false, [2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ["pages", "1, 3 ; 5 7", "all", false, [1, 3, 5, 7]],
    ["pages", "1 - 3", "all", false, [1, 2, 3]],
    ["pages", "2-7", "odd", true, [7, 5, 3]],
    ["all", "", "even", false, [2, 4, 6, 8, 10]],
    ["pages", "0", "all", false, null],
    ["pages", "5-3", "all", false, null],
    ["pages", "x", "all", false, null],
    ["pages", "  ", "all", false, null],
  ] as const)("%s %j %s reverse=%s", (range, text, subset, reverse, expected) => {
    expect(selectPages(range, text, subset, reverse, 10, 4)).toEqual(expected);
  });

  it("shows the range error only for a non-blank text that does not parse", () => {
    expect([rangeInvalid("pages", "0", 10), rangeInvalid("pages", " ", 10), rangeInvalid("all", "x", 10), rangeInvalid("pages", "2-3", 10)]).toEqual([
      true,
      false,
      false,
      false,
    ]);
  });
});

describe("sheet order", () => {
  it.each([
    ["printer copies", [1, 2, 3], 3, true, 2, true, [1, 2, 3]],
    ["collated two-sided odd count", [1, 2, 3, 4, 5], 3, true, 2, false, [1, 2, 3, 4, 5, BLANK, 1, 2, 3, 4, 5, BLANK, 1, 2, 3, 4, 5]],
    ["collated one-sided", [1, 2, 3], 2, true, 1, false, [1, 2, 3, 1, 2, 3]],
    ["collated two-sided even count", [1, 2], 2, true, 3, false, [1, 2, 1, 2]],
    ["uncollated", [1, 2], 2, false, 2, false, [1, 1, 2, 2]],
    ["one copy", [2, 1], 1, true, 2, false, [2, 1]],
  ] as const)("%s", (_name, pages, copies, collate, duplex, driverCopies, expected) => {
    expect(sheetSequence(pages, copies, collate, duplex, driverCopies)).toEqual(expected);
  });
});

describe("placement", () => {
  const landscape = { w: 842, h: 595 };
  it("turns a landscape page onto a portrait sheet and centres it only with auto-rotate", () => {
    const turned = placePage(a4, landscape.w, landscape.h, "fit", 100, true);
    expect(turned.rotate).toBe(true);
    expect([turned.a, turned.o]).toEqual([595, 842]);
    expect(turned.x + turned.w / 2).toBeCloseTo(a4.printW / 2);
    expect(turned.y + turned.h / 2).toBeCloseTo(a4.printH / 2);

    const plain = placePage(a4, landscape.w, landscape.h, "fit", 100, false);
    expect(plain).toMatchObject({ rotate: false, x: 0, y: 0 });
    expect(plain.w).toBeCloseTo(a4.printW);
  });

  it.each([
    // sizing, page, custom, expected scale
    ["fit", 100, 100, 0, (fit: number) => fit],
    ["fit", 2000, 2000, 0, (fit: number) => fit],
    ["shrink", 100, 100, 0, () => 1],
    ["shrink", 2000, 2000, 0, (fit: number) => fit],
    ["actual", 2000, 2000, 0, () => 1],
    ["custom", 100, 100, 250, () => 2.5],
    ["custom", 100, 100, 0, () => 1],
  ] as const)("%s of a %d pt page, custom %d", (sizing, w, h, custom, scale) => {
    const fit = Math.min(a4.printW / ((w * 600) / 72), a4.printH / ((h * 600) / 72));
    const p = placePage(a4, w, h, sizing, custom, true);
    expect(p.scale).toBeCloseTo(scale(fit), 10);
    expect(p.w).toBeCloseTo((w * 600 * p.scale) / 72);
  });

  it("adds the placement's quarter turn to the page and view rotation", () => {
    expect([renderRotation(90, 270, true), renderRotation(0, 0, false), renderRotation(270, 180, false), renderRotation(-90, 0, false)]).toEqual([
      90, 0, 90, 270,
    ]);
  });

  it("fallback sheet swaps for landscape and keeps 5 mm margins", () => {
    expect(a4).toEqual({ dpiX: 600, dpiY: 600, physW: 4961, physH: 7016, offX: 118, offY: 118, printW: 4725, printH: 6780 });
    const wide = fallbackLayout(null, 2);
    expect([wide.physW, wide.physH]).toEqual([7016, 4961]);
  });
});

describe("raster plan", () => {
  it("renders a fitted page whole, at the chosen resolution, onto its placement", () => {
    const p = placePage(a4, 595, 842, "fit", 100, true);
    const plan = planRaster(a4, p, 300)!;
    expect(plan.k).toBeCloseTo((p.scale * 300) / 72);
    expect([plan.cropX, plan.cropY]).toEqual([0, 0]);
    expect(plan.width).toBe(Math.round(595 * plan.k));
    expect(plan.dest).toEqual({ x: p.x, y: p.y, w: p.w, h: p.h });
  });

  it("renders only the part of a large custom scale that lands on paper, keeping the resolution", () => {
    const p = placePage(a4, 595, 842, "custom", 1000, true);
    const plan = planRaster(a4, p, 300)!;
    // The whole page would be 10× larger each way, far above the pixel cap.
    expect(595 * 842 * ((10 * 300) / 72) ** 2).toBeGreaterThan(MAX_RASTER_PIXELS);
    expect(plan.k).toBeCloseTo((10 * 300) / 72);
    expect(plan.width * plan.height).toBeLessThanOrEqual(MAX_RASTER_PIXELS * 1.01);
    // The part covers the printable area, centred on the page's middle.
    expect(plan.dest.x).toBeLessThanOrEqual(0);
    expect(plan.dest.y).toBeLessThanOrEqual(0);
    expect(plan.dest.x + plan.dest.w).toBeGreaterThanOrEqual(a4.printW);
    expect(plan.dest.y + plan.dest.h).toBeGreaterThanOrEqual(a4.printH);
    expect(plan.dest.x + plan.dest.w).toBeLessThan(a4.printW + 600 / 300 + 1);
    expect(plan.cropX + plan.width / 2).toBeCloseTo((595 * plan.k) / 2, -1);
  });

  it("lowers the resolution only when even the visible part is above the cap", () => {
    const huge: PageLayout = { dpiX: 1200, dpiY: 1200, physW: 40000, physH: 40000, offX: 0, offY: 0, printW: 40000, printH: 40000 };
    const p = placePage(huge, 2000, 2000, "fit", 100, true);
    const plan = planRaster(huge, p, 300)!;
    expect(plan.width * plan.height).toBeLessThanOrEqual(MAX_RASTER_PIXELS * 1.001);
    expect(plan.k).toBeLessThan((p.scale * 300) / 72);
  });

  it("answers nothing for a page wholly off the paper", () => {
    expect(planRaster(a4, { rotate: false, a: 10, o: 10, scale: 1, x: -500, y: 0, w: 100, h: 100 }, 300)).toBeNull();
  });
});

describe("pixels and host settings", () => {
  it("turns colour into luminance", () => {
    const px = new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 10, 255, 255, 255, 0]);
    toGray(px);
    expect([...px]).toEqual([76, 76, 76, 255, 150, 150, 150, 10, 255, 255, 255, 0]);
  });

  it("sends duplex only to a duplex printer and colour only when the printer and choice allow", () => {
    const choice = { paperId: 9, orientation: 2 as const, copies: 1500, collate: true, duplex: 2 as const, grayscale: false };
    expect(hostSettings(choice, { duplex: false, color: true })).toEqual({ paperId: 9, orientation: 2, copies: 999, collate: true, duplex: 1, color: true });
    expect(hostSettings({ ...choice, grayscale: true }, { duplex: true, color: true })).toMatchObject({ duplex: 2, color: false });
    expect(hostSettings(choice, { duplex: true, color: false }).color).toBe(false);
    expect(hostSettings(choice, null).color).toBe(true);
    expect([clampCopies(""), clampCopies("abc"), clampCopies(0), clampCopies("12")]).toEqual([1, 1, 1, 12]);
  });
});
