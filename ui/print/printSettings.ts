// The print dialog's persisted choices under "nivra-print-settings": every field is checked on
// load, and a field that is missing or wrong falls back to its own default alone.
import { readJsonSetting, writeSetting } from "../document/settings";

export const PRINT_SETTINGS_KEY = "nivra-print-settings";

export type Subset = "all" | "odd" | "even";
export type Sizing = "fit" | "shrink" | "actual" | "custom";
export type Markups = "markups" | "document";
export type Quality = 150 | 200 | 300;

export interface StoredPrintSettings {
  readonly printer: string | null;
  readonly paperByPrinter: Readonly<Record<string, number>>;
  readonly copies: number;
  readonly collate: boolean;
  readonly subset: Subset;
  readonly reverse: boolean;
  readonly sizing: Sizing;
  readonly customScale: number;
  readonly autoRotate: boolean;
  readonly orientation: 1 | 2;
  readonly duplex: 1 | 2 | 3;
  readonly grayscale: boolean;
  readonly markups: Markups;
  readonly quality: Quality;
}

export const DEFAULT_PRINT_SETTINGS: StoredPrintSettings = {
  printer: null,
  paperByPrinter: {},
  copies: 1,
  collate: true,
  subset: "all",
  reverse: false,
  sizing: "fit",
  customScale: 100,
  autoRotate: true,
  orientation: 1,
  duplex: 1,
  grayscale: false,
  markups: "markups",
  quality: 300,
};

const isInt = (v: unknown, min: number, max: number): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= min && v <= max;
const oneOf =
  <T>(...values: readonly T[]) =>
  (v: unknown): v is T =>
    values.includes(v as T);
const isBool = (v: unknown): v is boolean => typeof v === "boolean";

type Checks = { readonly [K in keyof StoredPrintSettings]: (v: unknown) => boolean };

const checks: Checks = {
  printer: (v) => v === null || (typeof v === "string" && v !== ""),
  paperByPrinter: (v) =>
    typeof v === "object" && v !== null && !Array.isArray(v) && Object.values(v).every((id) => isInt(id, 0, 65535)),
  copies: (v) => isInt(v, 1, 999),
  collate: isBool,
  subset: oneOf("all", "odd", "even"),
  reverse: isBool,
  sizing: oneOf("fit", "shrink", "actual", "custom"),
  customScale: (v) => isInt(v, 0, 1000),
  autoRotate: isBool,
  orientation: oneOf(1, 2),
  duplex: oneOf(1, 2, 3),
  grayscale: isBool,
  markups: oneOf("markups", "document"),
  quality: oneOf(150, 200, 300),
};

/** Lays a stored object over the defaults, keeping only the fields that pass their check. */
export function parsePrintSettings(stored: unknown): StoredPrintSettings {
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return DEFAULT_PRINT_SETTINGS;
  const source = stored as Record<string, unknown>;
  const out: Record<string, unknown> = { ...DEFAULT_PRINT_SETTINGS };
  for (const key of Object.keys(checks) as (keyof StoredPrintSettings)[]) {
    if (key in source && checks[key](source[key])) out[key] = source[key];
  }
  return out as unknown as StoredPrintSettings;
}

export function loadPrintSettings(): StoredPrintSettings {
  return parsePrintSettings(readJsonSetting<unknown>(PRINT_SETTINGS_KEY));
}

export function savePrintSettings(settings: StoredPrintSettings): void {
  writeSetting(PRINT_SETTINGS_KEY, JSON.stringify(settings));
}
