import { describe, expect, it } from "vitest";
import { parsePageRange } from "./pageRange";

describe("parsePageRange against 10 pages", () => {
  it.each([
    ["1-3, 5", [1, 2, 3, 5]],
    ["5;1 2", [1, 2, 5]],
    ["1 - 3", [1, 2, 3]],
    ["  7 -  ", [7, 8, 9, 10]],
    ["-2", [1, 2]],
    ["-", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ["8-20", [8, 9, 10]],
    ["3,3,2-3", [2, 3]],
    ["10", [10]],
    ["0010", [10]],
  ])("%j names %j", (text, pages) => {
    expect(parsePageRange(text, 10)).toEqual(pages);
  });

  it.each([
    ["", "no item"],
    [" , ; ", "only separators"],
    ["0", "a page below 1"],
    ["11", "a page above the count"],
    ["0-3", "a range starting below 1"],
    ["5-3", "an end below the start"],
    ["11-", "a start above the count"],
    ["1-3, x", "one bad item spoils the whole text"],
    ["1.5", "not digits"],
    ["1--3", "two dashes"],
    ["+2", "a sign"],
  ])("%j is invalid (%s)", (text) => {
    expect(parsePageRange(text, 10)).toBeNull();
  });
});
