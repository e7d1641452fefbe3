// What committing a text edit does: the rules for new edits and for edits changed again.
import { describe, expect, it } from "vitest";
import { commitOf, editOfLine, type TextEditInProgress } from "./textEditOps";

const g = { transform: [2, 0, 0, -2, 0, 1584], s: 2, width: 1224, height: 1584 };
const fresh: TextEditInProgress = editOfLine("d", 1, g, { left: 100, top: 200, width: 300, height: 24 }, 22, "Total: 100");

describe("text edits", () => {
  it("sits on the line in points, its size from the font but never taller than the line", () => {
    expect(fresh.rect).toEqual({ x1: 50, y1: 680, x2: 200, y2: 692 });
    expect(fresh.size).toBeCloseTo(11);
    expect(editOfLine("d", 1, g, { left: 0, top: 0, width: 10, height: 8 }, 40, "x").size).toBeCloseTo(4.2);
    expect(editOfLine("d", 1, g, { left: 0, top: 0, width: 10, height: 1 }, 1, "x").size).toBe(3);
  });

  it.each([
    ["a new line typed differently is added", fresh, "Total: 200  ", { type: "add", text: "Total: 200" }],
    ["a new line left as it was adds nothing", fresh, "Total: 100 ", { type: "none" }],
    ["an edit changed back to the original is removed", { ...fresh, itemId: "i", text: "Total: 200" }, "Total: 100", { type: "remove", itemId: "i" }],
    ["an edit changed again is updated", { ...fresh, itemId: "i", text: "Total: 200" }, "Total: 300", { type: "update", itemId: "i", text: "Total: 300" }],
    ["an edit left alone stays", { ...fresh, itemId: "i", text: "Total: 200" }, "Total: 200", { type: "none" }],
  ])("%s", (_name, edit, typed, result) => {
    expect(commitOf(edit, typed)).toEqual(result);
  });
});
