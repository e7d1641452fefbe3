import { describe, expect, it } from "vitest";
import { exportNotes, outputName } from "./convertActions";

describe("conversion results", () => {
  it.each([
    ["Report.pdf", "docx", "Report.docx"],
    ["Báo cáo.PDF", "xlsx", "Báo cáo.xlsx"],
    ["notes.pdf.bak", "txt", "notes.pdf.bak.txt"],
  ] as const)("%s as %s is saved as %s", (name, format, expected) => {
    expect(outputName(name, format)).toBe(expected);
  });

  it.each([
    ["every page with text", 10, 0, 0, []],
    ["a few pages without text", 10, 4, 0, []],
    ["half the pages without text", 10, 5, 0, ["5 of 10 pages have no text layer, so the result is nearly empty. Run OCR first to convert scanned pages."]],
    ["a one-page scan", 1, 1, 0, ["1 of 1 page has no text layer, so the result is nearly empty. Run OCR first to convert scanned pages."]],
    ["pictures left out of rebuilt text", 3, 0, 2, ["2 pictures on text pages were left out of the Word file."]],
  ])("a nearly empty export says so: %s", (_name, pages, empty, pictures, notes) => {
    expect(exportNotes(pages, empty, pictures)).toEqual(notes);
  });
});
