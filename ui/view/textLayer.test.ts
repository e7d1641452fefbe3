import { describe, expect, it } from "vitest";
import { multiply, spanGeometry, spanTransform } from "./textLayer";

// Viewports of a 600 x 800 pt page at 1.5 (pdf.js convention: y flipped, origin top-left).
const upright = [1.5, 0, 0, -1.5, 0, 1200];
const quarter = [0, 1.5, 1.5, 0, 0, 0];

describe("text spans", () => {
  it("places a 12 pt item by its baseline, its height as font size", () => {
    const g = spanGeometry(upright, { str: "Hello", transform: [12, 0, 0, 12, 72, 700], width: 30 }, 1.5)!;
    expect(g.fontSize).toBeCloseTo(18, 10);
    expect(g.angle).toBe(0);
    expect(g.left).toBeCloseTo(108, 10);
    expect(g.top).toBeCloseTo(1200 - 1050 - 18, 10);
    expect(g.targetWidth).toBe(45);
  });

  it("turns with the page and keeps the height of stretched or slanted text", () => {
    const g = spanGeometry(quarter, { str: "x", transform: [10, 0, 0, 10, 100, 200], width: 5 }, 1.5)!;
    expect((g.angle * 180) / Math.PI).toBeCloseTo(90, 10);
    expect(g.fontSize).toBeCloseTo(15, 10);
    // baseline point (300, 150) moved by the height along the turned up-direction
    expect(g.left).toBeCloseTo(300 + 15, 10);
    expect(g.top).toBeCloseTo(150, 10);
    const wide = spanGeometry(upright, { str: "w", transform: [24, 0, 0, 12, 0, 0], width: 1 }, 1.5)!;
    expect(wide.fontSize).toBeCloseTo(18, 10);
  });

  it.each([
    ["", [12, 0, 0, 12, 0, 0]],
    ["tiny", [0.6, 0, 0, 0.6, 0, 0]],
  ])("skips %j", (str, transform) => {
    expect(spanGeometry(upright, { str, transform, width: 1 }, 1.5)).toBeNull();
  });

  it.each([
    [0, 100, 50, "scaleX(2)"],
    [Math.PI / 2, 100, 50, "rotate(90deg) scaleX(2)"],
    [0, 0, 50, ""],
    [Math.PI, 10, 0, "rotate(180deg)"],
  ])("transform for angle %f, target %i, natural %i", (angle, target, natural, css) => {
    expect(spanTransform(angle, target, natural)).toBe(css);
  });

  it("multiplies like the engine's transforms", () => {
    expect(multiply([2, 0, 0, 3, 10, 20], [1, 0, 0, 1, 5, 5])).toEqual([2, 0, 0, 3, 20, 35]);
  });
});
