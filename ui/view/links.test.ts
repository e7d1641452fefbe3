import { describe, expect, it } from "vitest";
import { destinationPage, isOpenableUrl, namedActionPage, type DestinationSource } from "./links";

describe("external addresses", () => {
  it.each([
    ["https://example.com", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["http://a", true],
    ["mailto:someone@example.com", true],
    ["file:///C:/Windows/system32/calc.exe", false],
    ["javascript:alert(1)", false],
    [" https://example.com", false],
    ["ftp://example.com", false],
    ["httpx://example.com", false],
  ])("%s → %s", (url, allowed) => {
    expect(isOpenableUrl(url)).toBe(allowed);
  });
});

describe("destinations", () => {
  const refs = new Map([[12, 0], [40, 6]]);
  const doc: DestinationSource = {
    getDestination: async (id) => ({ intro: [{ num: 40, gen: 0 }, { name: "XYZ" }, 0, 700, null] })[id] ?? null,
    getPageIndex: async (ref) => {
      if (!refs.has(ref.num)) throw new Error("Invalid pageIndex request.");
      return refs.get(ref.num)!;
    },
  };
  it.each([
    ["intro", 7],
    ["missing", null],
    [[{ num: 12, gen: 0 }, { name: "Fit" }], 1],
    [[3, { name: "Fit" }], 4],
    [[{ num: 99, gen: 0 }, { name: "Fit" }], null],
    [[], null],
    [null, null],
  ])("%j → page %s", async (dest, page) => {
    expect(await destinationPage(doc, dest)).toBe(page);
  });
});

describe("named actions", () => {
  it.each([
    ["NextPage", 3, 4],
    ["NextPage", 10, 10],
    ["PrevPage", 1, 1],
    ["PrevPage", 3, 2],
    ["FirstPage", 7, 1],
    ["LastPage", 2, 10],
    ["Print", 2, null],
  ])("%s from %i → %s", (action, current, page) => {
    expect(namedActionPage(action, current, 10)).toBe(page);
  });
});
