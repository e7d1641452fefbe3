import { describe, expect, it, vi } from "vitest";
import type { EngineDocument } from "../../document/pdfEngine";
import { pageAtReadingLine, sectionAfter, sectionOrder } from "./flowLayout";
import { paragraphsOf } from "./paragraphs";
import { linesOfItems, pageTextLines, type TextLine } from "./textLines";

const line = (text: string, y: number, height = 10): TextLine => ({ text, y, height });

describe("paragraphs", () => {
  it.each<[string, TextLine[], string[]]>([
    ["a hyphen at a line end joins the word", [line("inter-", 700), line("national trade", 688)], ["international trade"]],
    ["lines close together are one paragraph", [line("one", 700), line(" two ", 688), line("three", 676)], ["one two three"]],
    ["a gap over 1.8 line heights starts a new one", [line("one", 700), line("two", 682), line("three", 681 - 18.5)], ["one two", "three"]],
    ["a heading 30 % larger starts a paragraph", [line("body ends.", 730, 10), line("Heading", 712, 13)], ["body ends.", "Heading"]],
    ["a heading 40 % larger stands alone", [line("Heading", 720, 14), line("Body text", 705, 10), line("goes on", 693, 10)], ["Heading", "Body text goes on"]],
    ["a 25 % change in height is still the same paragraph", [line("a", 700, 10), line("b", 688, 12.5)], ["a b"]],
    ["a blank line closes and forgets the previous line", [line("a", 700), line("  ", 688), line("b", 200)], ["a", "b"]],
    ["white-space runs collapse", [line("a \t  b", 700), line("c", 688)], ["a b c"]],
    ["nothing but blanks gives nothing", [line("", 700), line(" ", 690)], []],
    ["lines going up the page count by distance", [line("a", 100), line("b", 112)], ["a b"]],
  ])("%s", (_name, lines, expected) => {
    expect(paragraphsOf(lines)).toEqual(expected);
  });
});

describe("text lines", () => {
  const item = (str: string, y: number, scale: number, hasEOL = false) => ({
    str,
    transform: [scale, 0, 0, scale, 72, y],
    height: scale,
    hasEOL,
  });

  it("breaks at line ends, keeps empty ended lines, takes the place of the first item with text and skips markers", () => {
    const lines = linesOfItems([
      item("Hello ", 700, 12),
      { type: "beginMarkedContent" } as never,
      item("world", 690, 9, true),
      item("", 680, 10, true),
      { str: "x", transform: [1, 0, 0, 0, 0, 660], height: 0 },
      { str: "y", transform: [1, 0, 0, 0, 0, 650], height: 7, hasEOL: true },
      item("", 630, 50),
      item("tail", 640, -11),
    ]);
    expect(lines).toEqual([
      { text: "Hello world", y: 700, height: 12 },
      { text: "", y: 680, height: 10 },
      { text: "xy", y: 660, height: 10 },
      { text: "tail", y: 640, height: 11 },
    ]);
  });
});

describe("page text cache", () => {
  it("reads each page once per engine document; an unreadable page has no lines", async () => {
    const getTextContent = vi.fn(async () => ({ items: [{ str: "Hi", transform: [1, 0, 0, 12, 0, 700], hasEOL: false }] }));
    const doc = {
      getPage: vi.fn(async (n: number) => {
        if (n === 2) throw new Error("broken page");
        return { getTextContent };
      }),
    } as unknown as EngineDocument;
    const first = await Promise.all([pageTextLines(doc, 1), pageTextLines(doc, 1)]);
    expect(first[0]).toEqual([{ text: "Hi", y: 700, height: 12 }]);
    expect(await pageTextLines(doc, 2)).toEqual([]);
    await pageTextLines(doc, 2);
    expect(getTextContent).toHaveBeenCalledOnce();
    expect(doc.getPage).toHaveBeenCalledTimes(2);
  });
});

describe("text-flow sections", () => {
  it("finds the page at the reading line and the section after, in listed order", () => {
    const reversed = sectionOrder(4, true);
    expect(reversed).toEqual([4, 3, 2, 1]);
    const tops = reversed.map((page, i) => ({ page, top: i * 1000 }));
    // Reading line at scroll + 30 % of 800 = scroll + 240.
    expect(pageAtReadingLine(tops, 0, 800)).toBe(4);
    expect(pageAtReadingLine(tops, 760, 800)).toBe(3);
    expect(pageAtReadingLine(tops, 759, 800)).toBe(4);
    expect(pageAtReadingLine([{ page: 2, top: 500 }], 0, 800)).toBe(2);
    expect(sectionAfter(reversed, 3, 1)).toBe(2);
    expect(sectionAfter(reversed, 4, -1)).toBeNull();
  });
});
