// The page marks dialog's form: defaults per mode, limits, validation, and the options it yields.
import { parsePageRange } from "../../document/pageRange";
import { batesNumber, type HeaderFooterOptions, type Position, type Slot, type WatermarkImage, type WatermarkOptions } from "./markOps";

export type MarksMode = "watermark" | "headerFooter" | "pageNumbers" | "bates";

export interface MarksForm {
  readonly mode: MarksMode;
  readonly allPages: boolean;
  readonly rangeText: string;
  // watermark
  readonly source: "text" | "image";
  readonly text: string;
  readonly wmFontSize: number;
  readonly bold: boolean;
  readonly wmColor: string;
  readonly image: WatermarkImage | null;
  readonly imagePercent: number;
  readonly opacityPercent: number;
  readonly rotation: number;
  readonly position: Position;
  readonly behind: boolean;
  // header and footer, page numbers, Bates
  readonly slots: Readonly<Record<Slot, string>>;
  readonly fontSize: number;
  readonly color: string;
  readonly marginY: number;
  readonly marginX: number;
  readonly startNumber: number;
  readonly prefix: string;
  readonly suffix: string;
  readonly digits: number;
  readonly batesStart: number;
  readonly batesSlot: Slot;
}

export const ROTATIONS = [0, 45, 90, 135, 180, -45, -90];

/** Number limits, applied as the user types. */
export const LIMITS = {
  wmFontSize: [6, 300],
  imagePercent: [5, 100],
  opacityPercent: [5, 100],
  fontSize: [4, 72],
  marginY: [0, 200],
  marginX: [0, 200],
  startNumber: [0, 99999],
  digits: [1, 15],
  batesStart: [0, 999999999],
} as const satisfies Partial<Record<keyof MarksForm, readonly [number, number]>>;

export function clampField(field: keyof typeof LIMITS, value: number): number {
  const [low, high] = LIMITS[field];
  return Math.min(high, Math.max(low, value));
}

const emptySlots: Record<Slot, string> = { hl: "", hc: "", hr: "", fl: "", fc: "", fr: "" };

export function initialForm(mode: MarksMode, texts: { defaultWatermark: string; pageNumbersSlot: string }): MarksForm {
  return {
    mode,
    allPages: true,
    rangeText: "",
    source: "text",
    text: texts.defaultWatermark,
    wmFontSize: 60,
    bold: true,
    wmColor: "#d32f2f",
    image: null,
    imagePercent: 50,
    opacityPercent: 30,
    rotation: 45,
    position: "mc",
    behind: false,
    slots: mode === "pageNumbers" ? { ...emptySlots, fc: texts.pageNumbersSlot } : emptySlots,
    fontSize: 10,
    color: "#000000",
    marginY: 24,
    marginX: 36,
    startNumber: 1,
    prefix: "",
    suffix: "",
    digits: 6,
    batesStart: 1,
    batesSlot: "fr",
  };
}

export function hexToRgb(hex: string): [number, number, number] {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  if (!m) return [0, 0, 0];
  return [parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255];
}

/** The chosen pages, read by the shared page-range rule; null when the text is invalid. */
export function formPages(form: MarksForm, pageCount: number): number[] | null {
  if (form.allPages) return Array.from({ length: pageCount }, (_, i) => i + 1);
  return parsePageRange(form.rangeText, pageCount);
}

/** The first failure to show in the dialog, or null. */
export type MarksProblem = "pages" | "text" | "image" | "slots";

export function validate(form: MarksForm, pageCount: number): MarksProblem | null {
  if (!formPages(form, pageCount)) return "pages";
  if (form.mode === "watermark") {
    if (form.source === "text" && form.text.trim() === "") return "text";
    if (form.source === "image" && !form.image) return "image";
  } else if (form.mode !== "bates" && Object.values(form.slots).every((s) => s.trim() === "")) {
    return "slots";
  }
  return null;
}

export function watermarkOptions(form: MarksForm, pages: readonly number[]): WatermarkOptions {
  return {
    type: form.source,
    text: form.text,
    fontSize: form.wmFontSize,
    bold: form.bold,
    color: hexToRgb(form.wmColor),
    image: form.image ?? undefined,
    imageScale: form.imagePercent / 100,
    opacity: form.opacityPercent / 100,
    rotation: form.rotation,
    position: form.position,
    behind: form.behind,
    pages,
  };
}

export function headerFooterOptions(form: MarksForm, pages: readonly number[], fileName: string, date: string): HeaderFooterOptions {
  const bates = form.mode === "bates";
  return {
    kind: bates ? "Bates" : "HeaderFooter",
    slots: bates ? { [form.batesSlot]: "<<bates>>" } : form.slots,
    fontSize: form.fontSize,
    color: hexToRgb(form.color),
    marginY: form.marginY,
    marginX: form.marginX,
    startNumber: bates ? 1 : form.startNumber,
    pages,
    fileName,
    date,
    bates: bates ? { prefix: form.prefix, suffix: form.suffix, digits: form.digits, start: form.batesStart } : undefined,
  };
}

export function firstBates(form: MarksForm): string {
  return batesNumber({ prefix: form.prefix, suffix: form.suffix, digits: form.digits, start: form.batesStart }, 0);
}

/** Appends a code to a slot, after a space when the slot has text. */
export function insertCode(slot: string, code: string): string {
  return slot === "" ? code : `${slot} ${code}`;
}
