import { describe, expect, it } from "vitest";
import { composeText, pageTextOf, toOriginal } from "./pageText";
import { buildPattern, findMatches } from "./searchPattern";

/** A text item at (x, y) in 10-point type, `width` points wide. */
const at = (str: string, x: number, y: number, width: number, hasEOL = false) => ({ str, hasEOL, width, transform: [10, 0, 0, 10, x, y] });

describe("page text", () => {
  it.each([
    ["a line end becomes a line break", [at("one", 0, 100, 20, true), at("two", 0, 88, 20)], "one\ntwo"],
    ["an empty item carries the line end of the item before it", [at("one", 0, 100, 20), at("", 0, 88, 0, true), at("two", 0, 88, 20)], "one\ntwo"],
    ["a run split by a change of font reads as one word", [at("cul", 0, 100, 15), at("ture", 15, 100, 20)], "culture"],
    ["a footnote mark raised after its word stays attached", [at("property", 0, 100, 40), at("2", 40, 103.5, 3)], "property2"],
    ["items apart on a line get one space", [at("left", 0, 100, 20), at("right", 60, 100, 25)], "left right"],
    ["an item elsewhere on the page gets one space", [at("CULTURE", 0, 100, 40), at("<http://x>", 20, 60, 40)], "CULTURE <http://x>"],
    ["items that bring their own spaces get nothing more", [at("a ", 0, 100, 10), at("b", 10, 100, 5), at(" ", 15, 100, 3), at("c", 18, 100, 5)], "a b c"],
    ["items without positions get one space", [{ str: "Hello" }, { type: "beginMarkedContent" }, { str: "world" }], "Hello world"],
  ])("%s", (_name, items, text) => {
    expect(pageTextOf(items).text).toBe(text);
  });

  it("keeps each non-empty item's offsets", () => {
    const page = pageTextOf([at("Copy-", 0, 100, 25, true), at("", 0, 88, 0), at("right", 0, 88, 25), at("Act", 60, 88, 15)]);
    expect(page.text).toBe("Copy-\nright Act");
    expect([...page.starts]).toEqual([0, 6, 12]);
    expect([...page.ends]).toEqual([5, 11, 15]);
  });
});

describe("searchable form", () => {
  it.each([
    ["a word broken at a line end is rejoined", "the Copy-\nright Act", "the Copyright Act"],
    ["lower case on both sides", "be-\nlieved", "believed"],
    ["a capital before the hyphen", "Mi-\ncrosoft", "Microsoft"],
    ["spaces after the hyphen", "pur- \nchase", "purchase"],
    ["a soft hyphen always goes", "inter\u00ad\nnational co\u00adop", "international coop"],
    ["a hyphen after a number stays, the break goes", "1990-\n2004", "1990-2004"],
    ["a capital after a small letter keeps the hyphen", "non-\nEnglish", "non-English"],
    ["a dash standing alone is left as it is", "a list\n-\nitem", "a list\n-\nitem"],
    ["ligatures are spelled out", "o\ufb03ce \ufb01nd", "office find"],
    ["decomposed letters are composed", "đu\u031bo\u031b\u0300ng", "đường"],
    ["typographic quotes and dashes read plain", "\u201cIt\u2019s\u2014ok\u201d \u2018x\u2019 1990\u20132004", "\"It's-ok\" 'x' 1990-2004"],
  ])("%s", (_name, text, searchable) => {
    expect(composeText(text).text).toBe(searchable);
  });

  it("leaves plain text alone, without a map", () => {
    expect(composeText("plain text\nacross lines")).toEqual({ text: "plain text\nacross lines", edits: null });
  });

  it.each([
    // A match over the break covers both halves; one that stops at the break leaves the hyphen out.
    ["copyright", ["Copy-\nright"]],
    ["copy", ["Copy"]],
    ["right", ["right"]],
    ["office space", ["o\ufb03ce\u00a0space"]],
    // Part of a ligature marks the whole glyph.
    ["fi", ["\ufb03", "\ufb01"]],
    ["đường", ["đu\u031bo\u031b\u0300ng"]],
  ])("maps the matches of %j back to the original text", (query, expected) => {
    const text = "the Copy-\nright of the o\ufb03ce\u00a0space we \ufb01nd on đu\u031bo\u031b\u0300ng";
    const composed = composeText(text);
    const matches = toOriginal(composed, findMatches(composed.text, buildPattern(query, { matchCase: false, wholeWords: false })!));
    expect(matches.map((m) => text.slice(m.start, m.end))).toEqual(expected);
  });
});
