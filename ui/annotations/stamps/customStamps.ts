// The user's own stamps, kept under nivra-custom-stamps. A write that fails is reported instead of
// being ignored, so a stamp is never lost silently at the next start.
import { readJsonSetting, writeSetting } from "../../document/settings";
import { createStore, useStore } from "../../document/store";

export type Rgb = readonly [number, number, number];

export const STAMP_COLORS: Record<string, Rgb> = {
  red: [0.8, 0.12, 0.12],
  blue: [0.12, 0.33, 0.78],
  green: [0.1, 0.5, 0.22],
  purple: [0.45, 0.2, 0.65],
  black: [0.12, 0.12, 0.12],
};

export interface CustomStamp {
  readonly id: string;
  readonly kind: "text" | "image";
  readonly label: string;
  readonly color: Rgb;
  readonly withDate?: boolean;
  readonly withName?: boolean;
  readonly dataUrl?: string;
  readonly aspect?: number;
}

export type NewStamp = Omit<CustomStamp, "id">;

export const STORAGE_KEY = "nivra-custom-stamps";
export const MAX_LABEL = 60;

export function swatchCss(rgb: Rgb): string {
  return `rgb(${rgb.map((v) => Math.round(v * 255)).join(", ")})`;
}

function isStamp(value: unknown): value is CustomStamp {
  const s = value as CustomStamp;
  return (
    !!s &&
    typeof s.id === "string" &&
    (s.kind === "text" || s.kind === "image") &&
    typeof s.label === "string" &&
    Array.isArray(s.color) &&
    s.color.length === 3 &&
    (s.kind === "text" || (typeof s.dataUrl === "string" && typeof s.aspect === "number" && s.aspect > 0))
  );
}

function readStored(): readonly CustomStamp[] {
  const list = readJsonSetting<unknown>(STORAGE_KEY);
  return Array.isArray(list) ? list.filter(isStamp) : [];
}

const store = createStore<readonly CustomStamp[]>(readStored());

/** "cs-" + time in base 36 + "-" + four random base-36 characters. */
export function newStampId(now = Date.now(), random = Math.random): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return `cs-${now.toString(36)}-${tail}`;
}

/** Rewrites the stored list; false when the storage refused it (full, or switched off). */
function persist(list: readonly CustomStamp[]): boolean {
  store.set(list);
  return writeSetting(STORAGE_KEY, JSON.stringify(list));
}

export const customStamps = {
  list: (): readonly CustomStamp[] => store.get(),
  get: (id: string | null | undefined): CustomStamp | undefined => (id ? store.get().find((s) => s.id === id) : undefined),
  /** Appends and stores; `saved` is false when the list could not be kept for the next start. */
  add(stamp: NewStamp): { stamp: CustomStamp; saved: boolean } {
    const label = stamp.label.trim().slice(0, MAX_LABEL);
    const made: CustomStamp =
      stamp.kind === "text"
        ? { id: newStampId(), kind: "text", label, color: stamp.color, withDate: !!stamp.withDate, withName: !!stamp.withName }
        : { id: newStampId(), kind: "image", label, color: stamp.color, dataUrl: stamp.dataUrl, aspect: stamp.aspect };
    return { stamp: made, saved: persist([...store.get(), made]) };
  },
  remove(id: string): boolean {
    return persist(store.get().filter((s) => s.id !== id));
  },
  subscribe: store.subscribe,
  /** For tests: read the storage again. */
  reload(): void {
    store.set(readStored());
  },
};

export function useCustomStamps(): readonly CustomStamp[] {
  return useStore(store, (list) => list);
}

/** The second line a text stamp gets when placed: the user's name and the date, joined by " · ". */
export function stampSubLine(stamp: CustomStamp, name: string, now: Date, locale: string): string {
  const parts: string[] = [];
  if (stamp.kind !== "text") return "";
  if (stamp.withName && name) parts.push(name);
  if (stamp.withDate) parts.push(new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(now));
  return parts.join(" · ");
}

/** What a placed custom stamp carries; null when the id names no stamp (the standard one is placed). */
export interface PlacedCustom {
  readonly label: string;
  readonly color: Rgb;
  readonly sub?: string;
  readonly dataUrl?: string;
  readonly aspect?: number;
}

export function placedCustom(id: string | null, name: string, now: Date, locale: string): PlacedCustom | null {
  const stamp = customStamps.get(id);
  if (!stamp) return null;
  const sub = stampSubLine(stamp, name, now, locale);
  return { label: stamp.label, color: stamp.color, ...(sub ? { sub } : {}), ...(stamp.kind === "image" ? { dataUrl: stamp.dataUrl, aspect: stamp.aspect } : {}) };
}

let userNameNow = "";
let askedForName = false;

/** The user's name as far as the host has told it; asked once, so placing never waits. */
export function knownUserName(): string {
  if (!askedForName) {
    askedForName = true;
    void import("../../document/bridge").then(({ userName }) => userName().then((name) => (userNameNow = name)).catch(() => undefined));
  }
  return userNameNow;
}
