import { describe, expect, it } from "vitest";
import { rowsInWindow, scrollToRow, stackRows } from "./virtualRows";

describe("virtual rows", () => {
  // Rows 100, 50, 200, 100 px high, 10 px apart, 12 px padding: tops 12, 122, 182, 392; height 504.
  const rows = stackRows([100, 50, 200, 100], 10, 12);

  it("stacks rows with gaps and padding", () => {
    expect(rows.tops).toEqual([12, 122, 182, 392]);
    expect(rows.height).toBe(504);
  });

  it.each([
    [0, 100, 0, [0, 1]],
    [115, 10, 0, [1, 2]],
    [115, 10, 60, [0, 3]],
    [395, 200, 0, [3, 4]],
    [600, 100, 0, [4, 4]],
    [0, 504, 0, [0, 4]],
  ])("a window at %i, %i px high, margin %i meets rows %o", (top, height, margin, range) => {
    expect(rowsInWindow(rows, top, height, margin)).toEqual(range);
  });

  it.each([
    [2, 0, 150, 232],
    [2, 300, 150, 182],
    [2, 150, 300, 150],
    [9, 40, 150, 40],
  ])("row %i from scroll %i in a %i px view: scroll %i", (index, top, view, expected) => {
    expect(scrollToRow(rows, index, top, view)).toBe(expected);
  });
});
