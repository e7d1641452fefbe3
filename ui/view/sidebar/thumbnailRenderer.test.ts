import { expect, it } from "vitest";
import { thumbnailBox } from "./thumbnailRenderer";

it.each([
  [{ width: 612, height: 792 }, 0, { width: 150, height: 194 }],
  [{ width: 612, height: 792 }, 90, { width: 150, height: 116 }],
  [{ width: 842, height: 595 }, 0, { width: 150, height: 106 }],
  [{ width: 200, height: 1000 }, 0, { width: 39, height: 195 }],
])("a %j page turned %i° gets a box of %j", (size, rotation, box) => {
  expect(thumbnailBox(size, rotation)).toMatchObject(box);
});
