import { describe, expect, it } from "vitest";
import { breadcrumbs, formatDocumentSize, formatListingSize, hostCrumbs, locationOf, pageSizeMm, parsePdfDate } from "./docInfo";

describe("document properties", () => {
  it("sizes, page size in millimetres and location", () => {
    expect(formatDocumentSize(1048576)).toBe("1.00 MB");
    expect(formatDocumentSize(1048575)).toBe("1024 KB");
    expect(formatDocumentSize(10)).toBe("1 KB");
    expect(formatListingSize(5 * 1048576 + 104858)).toBe("5.1 MB");
    expect(pageSizeMm({ width: 595.28, height: 841.89 })).toBe("210 × 297 mm");
    expect(pageSizeMm({ width: 612, height: 792 })).toBe("216 × 279 mm");
    expect(locationOf("C:\\Docs\\a.pdf")).toBe("C:\\Docs");
    expect(locationOf("/home/lan/a.pdf")).toBe("/home/lan");
    expect(locationOf(undefined)).toBeNull();
  });

  it("PDF dates with and without zones; anything else is shown raw", () => {
    expect(parsePdfDate("D:20240131235959+07'00'")?.toISOString()).toBe("2024-01-31T16:59:59.000Z");
    expect(parsePdfDate("D:20240131120000Z")?.toISOString()).toBe("2024-01-31T12:00:00.000Z");
    expect(parsePdfDate("D:20240131120000-05'30")?.toISOString()).toBe("2024-01-31T17:30:00.000Z");
    expect(parsePdfDate("D:2024")?.getFullYear()).toBe(2024);
    expect(parsePdfDate("yesterday")).toBeNull();
    expect(parsePdfDate("D:20241341")).toBeNull();
  });
});

describe("folder breadcrumbs", () => {
  it("a drive root gives one crumb ending in a backslash; deeper folders join with backslashes", () => {
    expect(breadcrumbs("C:\\")).toEqual([{ label: "C:", path: "C:\\" }]);
    expect(breadcrumbs("C:\\Users\\lan\\")).toEqual([
      { label: "C:", path: "C:\\" },
      { label: "Users", path: "C:\\Users" },
      { label: "lan", path: "C:\\Users\\lan" },
    ]);
    expect(hostCrumbs("/home/lan")).toEqual([
      { label: "/", path: "/" },
      { label: "home", path: "/home" },
      { label: "lan", path: "/home/lan" },
    ]);
  });
});
