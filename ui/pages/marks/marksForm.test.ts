// The marks dialog's rules: the shared page-range reading, the first failure shown, the options.
import { describe, expect, it } from "vitest";
import { clampField, formPages, headerFooterOptions, initialForm, insertCode, validate, watermarkOptions, type MarksForm } from "./marksForm";

const texts = { defaultWatermark: "CONFIDENTIAL", pageNumbersSlot: "Page <<page>> of <<pages>>" };
const form = (mode: MarksForm["mode"], patch: Partial<MarksForm> = {}): MarksForm => ({ ...initialForm(mode, texts), ...patch });

describe("marks form", () => {
  it.each([
    ["1 - 3", [1, 2, 3]],
    ["3-", [3, 4, 5, 6]],
    ["-2", [1, 2]],
    ["2 2 3", [2, 3]],
    ["5-3", null],
    ["", null],
  ])("reads %j as the shared page-range rule does", (text, pages) => {
    expect(formPages(form("watermark", { allPages: false, rangeText: text }), 6)).toEqual(pages);
  });

  it("reports the first failure of each mode", () => {
    expect(validate(form("watermark", { allPages: false, rangeText: "9" }), 6)).toBe("pages");
    expect(validate(form("watermark", { text: "  " }), 6)).toBe("text");
    expect(validate(form("watermark", { source: "image" }), 6)).toBe("image");
    expect(validate(form("headerFooter"), 6)).toBe("slots");
    expect(validate(form("pageNumbers"), 6)).toBeNull();
    expect(validate(form("bates"), 6)).toBeNull();
  });

  it("turns the form into options: Bates in its slot from 1, colours as rgb, percentages as fractions", () => {
    const bates = headerFooterOptions(form("bates", { batesSlot: "hl", startNumber: 9, prefix: "A" }), [1, 2], "f", "d");
    expect(bates).toMatchObject({ kind: "Bates", slots: { hl: "<<bates>>" }, startNumber: 1, bates: { prefix: "A", digits: 6, start: 1 } });
    const wm = watermarkOptions(form("watermark", { wmColor: "#ff8000", opacityPercent: 30 }), [1]);
    expect(wm.color).toEqual([1, 128 / 255, 0]);
    expect(wm.opacity).toBeCloseTo(0.3, 9);
    expect(clampField("digits", 20)).toBe(15);
    expect(insertCode("", "<<date>>")).toBe("<<date>>");
    expect(insertCode("Page", "<<page>>")).toBe("Page <<page>>");
  });
});
