// What digital signing remembers: the sign preferences (persisted), the last digital ID of this
// run (never persisted), box placement and which signing dialog is open.
import { readJsonSetting, writeSetting } from "../document/settings";
import { createStore, useStore } from "../document/store";
import type { DigitalId } from "./digitalId";

export const SIGN_PREFS_KEY = "nivra-sign-prefs";

export interface SignPrefs {
  readonly reason: string;
  readonly location: string;
  readonly contact: string;
  readonly showDetails: boolean;
  /** "none" or "saved:{index}" into the saved signatures. */
  readonly image: string;
}

export const DEFAULT_SIGN_PREFS: SignPrefs = { reason: "", location: "", contact: "", showDetails: true, image: "none" };

export function readSignPrefs(): SignPrefs {
  const raw = readJsonSetting<Partial<SignPrefs>>(SIGN_PREFS_KEY);
  if (!raw || typeof raw !== "object") return DEFAULT_SIGN_PREFS;
  const text = (v: unknown, d: string) => (typeof v === "string" ? v : d);
  return {
    reason: text(raw.reason, ""),
    location: text(raw.location, ""),
    contact: text(raw.contact, ""),
    showDetails: typeof raw.showDetails === "boolean" ? raw.showDetails : true,
    image: typeof raw.image === "string" && /^(none|saved:\d+)$/.test(raw.image) ? raw.image : "none",
  };
}

export function writeSignPrefs(prefs: SignPrefs): void {
  writeSetting(SIGN_PREFS_KEY, JSON.stringify(prefs));
}

/** The ID unlocked, opened or created last, for as long as the program runs. */
export const lastDigitalId = createStore<{ fileName: string; id: DigitalId } | null>(null);

/** A sign target: 1-based page and a PDF user-space rectangle, or null for an invisible signature. */
export interface SignTarget {
  readonly docId: string;
  readonly page: number;
  readonly rect: readonly [number, number, number, number] | null;
}

export interface SignUi {
  /** Box placement is on for this document. */
  readonly placingDocId: string | null;
  readonly target: SignTarget | null;
  /** The create dialog, and whether it returns to the sign dialog. */
  readonly creating: boolean;
  /** The Fill & Sign picture dialog. */
  readonly addingPicture: boolean;
}

export const signUi = createStore<SignUi>({ placingDocId: null, target: null, creating: false, addingPicture: false });

export function useSignUi<T>(select: (s: SignUi) => T): T {
  return useStore(signUi, select);
}

