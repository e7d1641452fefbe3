import { describe, expect, it } from "vitest";
import {
  addPath,
  dropPosition,
  moveNode,
  readOutline,
  titleFromSelection,
  visibleDescendants,
  type BookmarkNode,
  type OutlineSource,
  type TreePath,
} from "./outline";

// A tree written as titles: "a" has children a0, a1 (a1 has a1x); "b" and "c" are leaves.
const tree: BookmarkNode[] = [
  { title: "a", children: [{ title: "a0" }, { title: "a1", children: [{ title: "a1x" }] }] },
  { title: "b" },
  { title: "c" },
];

/** The tree as nested titles, for compact comparison. */
const shape = (nodes: readonly BookmarkNode[]): unknown[] =>
  nodes.map((n) => (n.children ? [n.title, shape(n.children)] : n.title));

describe("moving bookmarks", () => {
  const cases: [string, TreePath, TreePath, "before" | "after" | "inside", unknown[] | null, TreePath | null][] = [
    ["onto the lower part of its next sibling", [1], [2], "after", [["a", ["a0", ["a1", ["a1x"]]]], "c", "b"], [2]],
    ["into a later sibling's subtree", [1], [0, 1, 0], "before", [["a", ["a0", ["a1", ["b", "a1x"]]]], "c"], [0, 1, 0]],
    ["a parent after a later sibling", [0], [2], "after", ["b", "c", ["a", ["a0", ["a1", ["a1x"]]]]], [2]],
    ["inside an earlier item", [2], [0], "inside", [["a", ["a0", ["a1", ["a1x"]], "c"]], "b"], [0, 2]],
    ["out of a parent, before it", [0, 1], [0], "before", [["a1", ["a1x"]], ["a", ["a0"]], "b", "c"], [0]],
    ["a later subtree whose path shifts", [0, 0], [0, 1, 0], "after", [["a", [["a1", ["a1x", "a0"]]]], "b", "c"], [0, 0, 1]],
    ["onto a node inside itself", [0], [0, 1, 0], "inside", null, null],
    ["onto itself", [1], [1], "before", null, null],
  ];
  it.each(cases)("%s", (_name, from, target, position, expected, path) => {
    const moved = moveNode(tree, from, target, position);
    expect(moved && shape(moved.nodes)).toEqual(expected);
    expect(moved?.path ?? null).toEqual(path);
  });

  it("splits a row at 28 % from either edge", () => {
    expect([0, 5.5, 5.7, 14, 14.3, 14.5, 20].map((y) => dropPosition(y, 20))).toEqual([
      "before",
      "before",
      "inside",
      "inside",
      "inside",
      "after",
      "after",
    ]);
  });
});

describe("adding bookmarks", () => {
  it.each([
    [null, false, [3]],
    [[0, 1], false, [0, 2]],
    [[0, 1], true, [0, 1, 1]],
    [[2], true, [2, 0]],
  ] as const)("selected %j, as child %s → %j", (selected, asChild, expected) => {
    expect(addPath(tree, selected, asChild)).toEqual(expected);
  });

  it.each([
    ["  Hello \n\t world  ", "Hello world"],
    ["   ", null],
    [null, null],
    ["ư".repeat(100), "ư".repeat(80)],
  ])("takes the title from the selection %j", (text, title) => {
    expect(titleFromSelection(text)).toBe(title);
  });
});

it("counts a closed parent's descendants as if it were opened", () => {
  const three = [{ title: "1" }, { title: "2" }, { title: "3" }];
  const parent: BookmarkNode = {
    title: "p",
    open: false,
    children: [{ title: "open", open: true, children: three }, { title: "closed", open: false, children: three }],
  };
  expect(visibleDescendants(parent)).toBe(5);
});

describe("reading the outline", () => {
  const ref = (num: number) => ({ num, gen: 0 });
  const source = (items: unknown): OutlineSource => ({
    getOutline: async () => items as never,
    getDestination: async (id) => (id === "named" ? [ref(7), { name: "FitH" }, 300] : null),
    getPageIndex: async (r) => {
      if (r.num === 99) throw new Error("Invalid page reference");
      return r.num - 1;
    },
  });

  it("resolves destinations, styles and open state", async () => {
    const items = [
      { title: "", dest: "named", color: new Uint8ClampedArray([0, 0, 0]), count: 2, items: [{ title: "c", dest: [3, { name: "XYZ" }, 1, "x", null] }] },
      { title: "missing", dest: [ref(99), { name: "Fit" }], bold: true, italic: false, color: new Uint8ClampedArray([255, 0, 51]) },
      { title: "web", dest: null, url: "https://x.test/", unsafeUrl: "https://x.test/", count: -1, items: [] },
    ];
    expect(await readOutline(source(items))).toEqual([
      { title: "Untitled", pageNumber: 7, fit: { type: "FitH", args: [300] }, open: true, children: [{ title: "c", pageNumber: 4, fit: { type: "XYZ", args: [1, null, null] } }] },
      { title: "missing", bold: true, color: [1, 0, 0.2] },
      { title: "web", url: "https://x.test/", open: false },
    ]);
  });

  it("gives an empty list when the engine fails", async () => {
    expect(await readOutline({ ...source([]), getOutline: () => Promise.reject(new Error("bad")) })).toEqual([]);
    expect(await readOutline(source(null))).toEqual([]);
  });
});
