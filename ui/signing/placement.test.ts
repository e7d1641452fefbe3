// The signature box from a placement gesture, and the names signing offers.
import { describe, expect, it } from "vitest";
import { placementRect } from "./placement";
import { pfxFileName, signedFileName } from "./signNames";

const letter: [number, number, number, number] = [0, 0, 612, 792];
const click = (x: number, y: number, pageRotation = 0) => ({ start: [x, y] as const, end: [x + 1, y + 1] as const, screenWidth: 2, screenHeight: 3, pageRotation, view: letter });

describe("placementRect", () => {
  it.each([
    ["a click: 200 × 70 centred on it", click(300, 400), [200, 365, 400, 435]],
    ["a click near the corner: pushed inside", click(10, 785), [0, 722, 200, 792]],
    ["a click on a page turned 90 degrees: 70 × 200", click(300, 400, 90), [265, 300, 335, 500]],
    ["a click on a page turned 270 degrees near the top", click(600, 790, -90), [542, 592, 612, 792]],
    ["a drag: its corners, normalised", { start: [300, 200] as const, end: [100, 100] as const, screenWidth: 260, screenHeight: 130, pageRotation: 0, view: letter }, [100, 100, 300, 200]],
    ["a thin drag counts as a click", { start: [300, 200] as const, end: [100, 198] as const, screenWidth: 260, screenHeight: 5, pageRotation: 0, view: letter }, [200, 165, 400, 235]],
  ])("%s", (_, gesture, rect) => {
    expect(placementRect(gesture)).toEqual(rect);
  });
});

describe("file names", () => {
  it.each([
    ["Lê Văn C: QA/Test", "Lê Văn C  QA Test.pfx"],
    ['\\/:*?"<>|', "DigitalID.pfx"],
    ["  An  ", "An.pfx"],
  ])("%s gives %s", (name, file) => {
    expect(pfxFileName(name, "DigitalID")).toBe(file);
  });

  it("drops .pdf before naming the signed copy", () => {
    expect(signedFileName("Hợp đồng.PDF", (n) => `${n}_signed.pdf`)).toBe("Hợp đồng_signed.pdf");
    expect(signedFileName("report", (n) => `${n}_da_ky.pdf`)).toBe("report_da_ky.pdf");
  });
});
