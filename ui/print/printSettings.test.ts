import { describe, expect, it } from "vitest";
import { DEFAULT_PRINT_SETTINGS, parsePrintSettings } from "./printSettings";

describe("stored print settings", () => {
  it("keeps every valid field", () => {
    const stored = {
      printer: "Office",
      paperByPrinter: { Office: 9, Home: 60123 },
      copies: 3,
      collate: false,
      subset: "even",
      reverse: true,
      sizing: "custom",
      customScale: 250,
      autoRotate: false,
      orientation: 2,
      duplex: 3,
      grayscale: true,
      markups: "document",
      quality: 150,
    };
    expect(parsePrintSettings(stored)).toEqual(stored);
  });

  it.each([
    ["printer", 7],
    ["printer", ""],
    ["paperByPrinter", { Office: "A4" }],
    ["paperByPrinter", [9]],
    ["copies", 0],
    ["copies", 1000],
    ["copies", 2.5],
    ["collate", "yes"],
    ["subset", "first"],
    ["reverse", 1],
    ["sizing", "stretch"],
    ["customScale", -5],
    ["customScale", 1001],
    ["autoRotate", null],
    ["orientation", 3],
    ["duplex", 0],
    ["grayscale", "true"],
    ["markups", "all"],
    ["quality", 600],
  ])("a bad %s falls back to its default and leaves the rest", (key, value) => {
    const parsed = parsePrintSettings({ copies: 2, [key]: value });
    expect(parsed[key as keyof typeof parsed]).toEqual(key === "copies" ? 1 : DEFAULT_PRINT_SETTINGS[key as keyof typeof parsed]);
    if (key !== "copies") expect(parsed.copies).toBe(2);
  });

  it.each([null, "text", 5, [1, 2]])("an unreadable value %j gives the defaults", (value) => {
    expect(parsePrintSettings(value)).toEqual(DEFAULT_PRINT_SETTINGS);
  });
});
