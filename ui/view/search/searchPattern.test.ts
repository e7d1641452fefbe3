import { describe, expect, it } from "vitest";
import { composeText, toOriginal } from "./pageText";
import { buildPattern, findMatches, snippetOf } from "./searchPattern";

const plain = { matchCase: false, wholeWords: false };
const words = { matchCase: false, wholeWords: true };
const exact = { matchCase: true, wholeWords: false };

/** Matches found in the searchable form, with offsets of `text`. */
function matchesIn(text: string, pattern: RegExp) {
  const composed = composeText(text);
  return toOriginal(composed, findMatches(composed.text, pattern));
}

/** The matched texts of `query` in `text`. */
function found(query: string, text: string, options = plain): string[] {
  const pattern = buildPattern(query, options);
  if (!pattern) return [];
  return matchesIn(text, pattern).map((m) => text.slice(m.start, m.end));
}

describe("build pattern and find matches", () => {
  it.each([
    ["a.b is literal", "a.b", "a.b axb", plain, ["a.b"]],
    ["other metacharacters are literal", "(x+y)*[z]|$^{1}?\\", "(x+y)*[z]|$^{1}?\\ xy", plain, ["(x+y)*[z]|$^{1}?\\"]],
    ["case is ignored", "Cat", "cat CAT cAt", plain, ["cat", "CAT", "cAt"]],
    ["match case", "Cat", "cat Cat", exact, ["Cat"]],
    ["Vietnamese capitals fold", "ĐƯỜNG", "con đường làng", plain, ["đường"]],
    ["Vietnamese with match case", "ĐƯỜNG", "con đường", exact, []],
    ["decomposed text is found by a composed query", "đường", "con đ\u01b0o\u0300\u031bng", plain, ["đ\u01b0o\u0300\u031bng"]],
    ["whole words: not inside tomcat", "cat", "tomcat", words, []],
    ["whole words: not before an underscore", "cat", "cat_1", words, []],
    ["whole words: a hyphen separates", "cat", "cat-1", words, ["cat"]],
    ["whole words: not before a digit", "cat", "cat1 cat", words, ["cat"]],
    ["whole words: letters of other scripts count", "đi", "điều đi", words, ["đi"]],
    ["blanks between words match any white space", "quick  brown", "quick\nbrown quick \t brown", plain, ["quick\nbrown", "quick \t brown"]],
    ["successive matches do not overlap", "aa", "aaaaa", plain, ["aa", "aa"]],
    ["an apostrophe matches a typographic one, and back", "it's", "it\u2019s it's", plain, ["it\u2019s", "it's"]],
    ["a typographic apostrophe matches a plain one", "it\u2019s", "it's", plain, ["it's"]],
    ["double quotes of either form", "\u201cfree\u201d", "\"free\" \u201cfree\u201d", plain, ["\"free\"", "\u201cfree\u201d"]],
    ["a hyphen matches a dash", "1990-2004", "1990\u20132004 1990-2004", plain, ["1990\u20132004", "1990-2004"]],
  ])("%s", (_name, query, text, options, expected) => {
    expect(found(query, text, options)).toEqual(expected);
  });

  it("gives no pattern for a blank query", () => {
    expect(buildPattern("", plain)).toBeNull();
    expect(buildPattern(" \t\n", words)).toBeNull();
  });

  it("skips zero-length matches one character on", () => {
    expect(findMatches("abc", /x*/g)).toEqual([]);
    expect(findMatches("abxc", /x*/g)).toEqual([{ start: 2, end: 3 }]);
  });

  it("maps matches in decomposed text back to the original offsets", () => {
    // "ư" as "u" + combining horn and "ờ" as "o" + horn + grave.
    const text = "con \u0111u\u031bo\u031b\u0300ng x";
    const [m] = matchesIn(text, buildPattern("ĐƯỜNG", plain)!);
    expect(m).toEqual({ start: 4, end: 4 + "\u0111u\u031bo\u031b\u0300ng".length });
  });

  it("finds words written with ligatures and odd spaces, mapped back to the original", () => {
    const text = "we \ufb01nd the o\ufb03ce\u00a0space";
    const find = (query: string) => matchesIn(text, buildPattern(query, plain)!);
    expect(find("find")).toEqual([{ start: 3, end: 6 }]);
    expect(find("office space")).toEqual([{ start: 11, end: 21 }]);
  });
});

describe("snippets", () => {
  it.each([
    ["a match at the very start has no leading ellipsis", "Start of the page text", 0, 5, "Start of the page text"],
    [
      "cut on both sides",
      `${"x".repeat(40)} needle ${"y".repeat(60)}`,
      41,
      47,
      `…${"x".repeat(24)} needle ${"y".repeat(34)}…`,
    ],
    ["white space runs collapse", "one\n\n two   three", 5, 8, "one two three"],
  ])("%s", (_name, text, start, end, snippet) => {
    expect(snippetOf(text, { start, end })).toBe(snippet);
  });
});
