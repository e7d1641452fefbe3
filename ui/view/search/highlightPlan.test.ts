import { describe, expect, it } from "vitest";
import { planHighlights } from "./highlightPlan";
import { searchablePage } from "./pageTextCache";
import { buildPattern } from "./searchPattern";

const pattern = (q: string) => buildPattern(q, { matchCase: false, wholeWords: false })!;
const items = (...texts: string[]) => searchablePage(texts.map((str) => ({ str })));

describe("highlight plan", () => {
  it("marks a match over two spans in both, as one match", () => {
    const plan = planHighlights(["the quick", "brown fox", "quick"], pattern("quick brown"));
    expect([...plan]).toEqual([
      [0, [{ start: 4, end: 9, match: 0 }]],
      [1, [{ start: 0, end: 5, match: 0 }]],
    ]);
  });

  it("numbers several matches in one span in order", () => {
    const plan = planHighlights(["cat cat", "dog"], pattern("cat"));
    expect(plan.get(0)).toEqual([
      { start: 0, end: 3, match: 0 },
      { start: 4, end: 7, match: 1 },
    ]);
  });

  it("counts matches in items the layer left out, like the listing does", () => {
    // The tiny "cat" has no span; the visible one is the page's second match.
    const page = items("cat", "a cat");
    expect([...planHighlights(["a cat"], pattern("cat"), page)]).toEqual([[0, [{ start: 2, end: 5, match: 1 }]]]);
    // Without the page text the spans are numbered alone.
    expect([...planHighlights(["a cat"], pattern("cat"))]).toEqual([[0, [{ start: 2, end: 5, match: 0 }]]]);
  });

  it("falls back to the spans when they do not line up with the page text", () => {
    const plan = planHighlights(["other", "cat"], pattern("cat"), items("cat"));
    expect([...plan]).toEqual([[1, [{ start: 0, end: 3, match: 0 }]]]);
  });

  it("maps matches in decomposed letters back to the span's own offsets", () => {
    const span = "đu\u031bo\u031b\u0300ng";
    expect(planHighlights(["x", span], pattern("ĐƯỜNG")).get(1)).toEqual([{ start: 0, end: span.length, match: 0 }]);
  });
});
