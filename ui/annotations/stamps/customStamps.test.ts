// Custom stamps: stored as a list that survives a reload, a refused write is reported, a bad stored
// value counts as no stamps, and placing one gives the item its label, colour, second line and size.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getTools, resetAnnotationsForTests, setTools } from "../../document/annotationStore";
import { placeByClick } from "../tools/placement";
import { customStamps, newStampId, placedCustom, stampSubLine, STAMP_COLORS, STORAGE_KEY, type CustomStamp } from "./customStamps";

const stored = new Map<string, string>();
let refuse = false;
beforeEach(() => {
  stored.clear();
  refuse = false;
  Object.defineProperty(globalThis, "localStorage", {
    configurable: true,
    value: {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => {
        if (refuse) throw new DOMException("full", "QuotaExceededError");
        stored.set(k, v);
      },
    },
  });
  customStamps.reload();
  resetAnnotationsForTests();
});
afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

const g = { transform: [1, 0, 0, -1, 0, 792], s: 1, width: 612, height: 792 };
const place = () =>
  placeByClick("stamp", { docId: "d", page: 1, geometry: g, tools: getTools(), stampLabel: () => "Approved", customStamp: () => placedCustom(getTools().customStampId, "Lan", new Date(2026, 0, 2, 3, 4), "en-GB") }, { x: 300, y: 400 });

describe("custom stamps", () => {
  it("keeps added stamps for the next start, trimmed to 60 characters, with ids of the set form", () => {
    const { stamp, saved } = customStamps.add({ kind: "text", label: `  ${"x".repeat(70)}  `, color: STAMP_COLORS.blue, withDate: true, withName: false });
    expect(saved).toBe(true);
    expect(stamp.id).toMatch(/^cs-[0-9a-z]+-[0-9a-z]{4}$/);
    expect(stamp.label).toHaveLength(60);
    customStamps.reload();
    expect(customStamps.list()).toEqual([stamp]);
    expect(customStamps.remove(stamp.id)).toBe(true);
    customStamps.reload();
    expect(customStamps.list()).toEqual([]);
    expect(newStampId(36 ** 3, () => 0.5)).toBe("cs-1000-iiii");
  });

  it("reports a write the storage refused", () => {
    refuse = true;
    expect(customStamps.add({ kind: "text", label: "PAID", color: STAMP_COLORS.red }).saved).toBe(false);
  });

  it.each([["not JSON", "{"], ["not a list", '{"a":1}'], ["a picture stamp without a picture", '[{"id":"cs-1","kind":"image","label":"x","color":[0,0,0]}]']])(
    "reads %s as no stamps",
    (_name, value) => {
      stored.set(STORAGE_KEY, value);
      customStamps.reload();
      expect(customStamps.list()).toEqual([]);
    },
  );

  it.each<[string, Partial<CustomStamp>, string]>([
    ["name and date", { withName: true, withDate: true }, "Lan · 02/01/2026, 03:04"],
    ["date only", { withDate: true }, "02/01/2026, 03:04"],
    ["neither", {}, ""],
  ])("a text stamp with %s gets its second line", (_name, options, line) => {
    const stamp: CustomStamp = { id: "cs-1", kind: "text", label: "OK", color: STAMP_COLORS.red, ...options };
    expect(stampSubLine(stamp, "Lan", new Date(2026, 0, 2, 3, 4), "en-GB")).toBe(line);
  });

  it("places the chosen stamp at its size, and the standard one once it was deleted", () => {
    const text = customStamps.add({ kind: "text", label: "CHECKED", color: STAMP_COLORS.green, withName: true }).stamp;
    const picture = customStamps.add({ kind: "image", label: "Logo", color: STAMP_COLORS.red, dataUrl: "data:image/png;base64,AA==", aspect: 2 }).stamp;
    setTools({ customStampId: text.id });
    const placed = place().item!;
    expect(placed).toMatchObject({ kind: "stamp", label: "CHECKED", custom: { color: STAMP_COLORS.green, sub: "Lan" } });
    expect(placed.kind === "stamp" && placed.rect.y2 - placed.rect.y1).toBeCloseTo(67.6);
    setTools({ customStampId: picture.id });
    const image = place().item!;
    expect(image.kind === "stamp" && [image.rect.y2 - image.rect.y1, image.custom?.dataUrl]).toEqual([85, "data:image/png;base64,AA=="]);
    customStamps.remove(picture.id);
    const standard = place().item!;
    expect(standard).toMatchObject({ kind: "stamp", label: "Approved" });
    expect(standard.kind === "stamp" && standard.custom).toBeUndefined();
  });
});
