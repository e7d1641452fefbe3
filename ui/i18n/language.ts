// The UI language: read once at start, changed from the settings page, persisted under "nivra-language".
import { useSyncExternalStore } from "react";
import { en, type Catalogue } from "./en";
import { vi } from "./vi";

export type LanguageId = "en" | "vi";

export interface Language {
  readonly id: LanguageId;
  readonly label: string;
}

/** In the order the settings page offers them; each label is in its own language. */
export const languages: readonly Language[] = [
  { id: "en", label: "English" },
  { id: "vi", label: "Tiếng Việt" },
];

export const LANGUAGE_STORAGE_KEY = "nivra-language";

const catalogues: Record<LanguageId, Catalogue> = { en, vi };

// Storage may be missing (tests, plain node) or throw (privacy settings); both mean "no stored value".
function localStorageOrNone(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The start-up rule: Vietnamese only for the exact stored value "vi", English otherwise. */
export function readStoredLanguage(storage: Pick<Storage, "getItem"> | undefined = localStorageOrNone()): LanguageId {
  try {
    return storage?.getItem(LANGUAGE_STORAGE_KEY) === "vi" ? "vi" : "en";
  } catch {
    return "en";
  }
}

function markPageRoot(id: LanguageId): void {
  if (typeof document !== "undefined") document.documentElement?.setAttribute("lang", id);
}

let current: LanguageId = readStoredLanguage();
markPageRoot(current);
const listeners = new Set<() => void>();

export function getLanguage(): LanguageId {
  return current;
}

export function setLanguage(id: LanguageId): void {
  if (id === current) return;
  current = id;
  try {
    localStorageOrNone()?.setItem(LANGUAGE_STORAGE_KEY, id);
  } catch {
    // A failed write only loses the choice for the next run.
  }
  markPageRoot(id);
  for (const listener of [...listeners]) listener();
}

export function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The locale for every date, time and number shown to the user. */
export function locale(): "vi-VN" | "en-US" {
  return current === "vi" ? "vi-VN" : "en-US";
}

/** The current language's main table; messages built from it keep the language of that moment. */
export function texts(): Catalogue {
  return catalogues[current];
}

// The same snapshot serves rendering to a string, where React asks for a server snapshot.
export function useLanguage(): LanguageId {
  return useSyncExternalStore(subscribeLanguage, getLanguage, getLanguage);
}

/** The current main table; the component redraws when the language changes. */
export function useTexts(): Catalogue {
  return useSyncExternalStore(subscribeLanguage, texts, texts);
}
