import { describe, expect, it } from "vitest";
import { planHighlights, type SpanText } from "./highlightPlan";
import { searchablePage } from "./pageTextCache";
import { buildPattern } from "./searchPattern";

const pattern = (q: string) => buildPattern(q, { matchCase: false, wholeWords: false })!;
const items = (...texts: string[]) => searchablePage(texts.map((str) => ({ str })));
const spans = (...texts: string[]): SpanText[] => texts.map((text) => ({ text }));
/** Items one under the other, each ending its line. */
const lines = (...texts: string[]) => searchablePage(texts.map((str, i) => ({ str, hasEOL: true, width: str.length * 5, transform: [10, 0, 0, 10, 0, 700 - 12 * i] })));

describe("highlight plan", () => {
  it("marks a match over two spans in both, as one match", () => {
    const plan = planHighlights(spans("the quick", "brown fox", "quick"), pattern("quick brown"));
    expect([...plan]).toEqual([
      [0, [{ start: 4, end: 9, match: 0 }]],
      [1, [{ start: 0, end: 5, match: 0 }]],
    ]);
  });

  it("numbers several matches in one span in order", () => {
    const plan = planHighlights(spans("cat cat", "dog"), pattern("cat"));
    expect(plan.get(0)).toEqual([
      { start: 0, end: 3, match: 0 },
      { start: 4, end: 7, match: 1 },
    ]);
  });

  it("counts matches in items the layer left out, like the listing does", () => {
    // The tiny "cat" has no span; the visible one is the page's second match.
    const page = items("cat", "a cat");
    expect([...planHighlights(spans("a cat"), pattern("cat"), page)]).toEqual([[0, [{ start: 2, end: 5, match: 1 }]]]);
    // Without the page text the spans are numbered alone.
    expect([...planHighlights(spans("a cat"), pattern("cat"))]).toEqual([[0, [{ start: 2, end: 5, match: 0 }]]]);
  });

  it("falls back to the spans when they do not line up with the page text", () => {
    const plan = planHighlights(spans("other", "cat"), pattern("cat"), items("cat"));
    expect([...plan]).toEqual([[1, [{ start: 0, end: 3, match: 0 }]]]);
  });

  it("maps matches in decomposed letters back to the span's own offsets", () => {
    const span = "đu\u031bo\u031b\u0300ng";
    expect(planHighlights(spans("x", span), pattern("ĐƯỜNG")).get(1)).toEqual([{ start: 0, end: span.length, match: 0 }]);
  });

  it("marks a word broken at a line end in both lines, hyphen included, as one match", () => {
    const page = lines("the Digital Millennium Copy-", "right Act. Copyright");
    const layer: SpanText[] = [
      { text: "the Digital Millennium Copy-", lineEnd: true },
      { text: "right Act. Copyright", lineEnd: true },
    ];
    const expected = [
      [0, [{ start: 23, end: 28, match: 0 }]],
      [1, [{ start: 0, end: 5, match: 0 }, { start: 11, end: 20, match: 1 }]],
    ];
    expect([...planHighlights(layer, pattern("copyright"), page)]).toEqual(expected);
    // The layer's own line breaks give the same marks without the page text.
    expect([...planHighlights(layer, pattern("copyright"))]).toEqual(expected);
  });

  it("lines up spans whose ligatures the layer spelled out, marking the span's own letters", () => {
    const page = lines("we \ufb01nd", "a ﬁne \ufb01nd");
    const layer = [
      { text: "we find", lineEnd: true },
      { text: "a fine find", lineEnd: true },
    ];
    expect([...planHighlights(layer, pattern("find"), page)]).toEqual([
      [0, [{ start: 3, end: 7, match: 0 }]],
      [1, [{ start: 7, end: 11, match: 1 }]],
    ]);
  });
});
