// The saved signature pictures (nivra-saved-signatures): most recent first, at most six, no two
// alike. When storage is full the oldest are dropped until the list fits, and the caller is told.
import { readJsonSetting } from "../document/settings";
import { createStore, useStore } from "../document/store";

export const SAVED_SIGNATURES_KEY = "nivra-saved-signatures";
export const MAX_SAVED = 6;

export interface SignaturePicture {
  readonly dataUrl: string;
  /** Width ÷ height. */
  readonly aspect: number;
}

function valid(x: unknown): x is SignaturePicture {
  const p = x as SignaturePicture;
  return !!p && typeof p.dataUrl === "string" && p.dataUrl.startsWith("data:image/") && typeof p.aspect === "number" && p.aspect > 0;
}

export function readSavedSignatures(): SignaturePicture[] {
  const raw = readJsonSetting<unknown>(SAVED_SIGNATURES_KEY);
  return Array.isArray(raw) ? raw.filter(valid).slice(0, MAX_SAVED) : [];
}

const saved = createStore<readonly SignaturePicture[]>(readSavedSignatures());

export function useSavedSignatures(): readonly SignaturePicture[] {
  return useStore(saved, (s) => s);
}

export type StoreOutcome = "stored" | "droppedOldest" | "notStored";

/** Writes the list, dropping the oldest entries while storage refuses it (the newest is kept last). */
function persist(list: readonly SignaturePicture[], storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage): { list: readonly SignaturePicture[]; outcome: StoreOutcome } {
  if (list.length === 0) {
    try {
      storage?.setItem(SAVED_SIGNATURES_KEY, "[]");
    } catch {
      /* nothing to lose */
    }
    return { list, outcome: "stored" };
  }
  for (let n = list.length; n >= 1; n--) {
    try {
      storage?.setItem(SAVED_SIGNATURES_KEY, JSON.stringify(list.slice(0, n)));
      return { list: list.slice(0, n), outcome: n === list.length ? "stored" : "droppedOldest" };
    } catch {
      /* storage full: try with one fewer */
    }
  }
  return { list: list.filter((_, i) => i > 0), outcome: "notStored" };
}

/** Puts the picture first (dropping its twin), keeps six; says when storage forced a drop. */
export function rememberSignature(picture: SignaturePicture, storage?: Pick<Storage, "setItem">): StoreOutcome {
  const next = [picture, ...saved.get().filter((p) => p.dataUrl !== picture.dataUrl)].slice(0, MAX_SAVED);
  const result = persist(next, storage ?? globalThis.localStorage);
  // A picture that could not be stored still serves this run.
  saved.set(result.outcome === "notStored" ? next : result.list);
  return result.outcome;
}

export function forgetSignature(dataUrl: string): void {
  const next = saved.get().filter((p) => p.dataUrl !== dataUrl);
  saved.set(persist(next).list);
}

/** For tests: start again from what storage holds. */
export function reloadSavedSignatures(): void {
  saved.set(readSavedSignatures());
}

export function getSavedSignatures(): readonly SignaturePicture[] {
  return saved.get();
}

/** The PNG bytes of a data URL. */
export function dataUrlBytes(dataUrl: string): Uint8Array {
  const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
  const bin = atob(base64);
  return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}
