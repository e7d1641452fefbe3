// Per-feature tables: a feature keeps its own two-language texts beside the main catalogue.
import { getLanguage, useLanguage } from "./language";
import type { SameShape, Texts, TextTree } from "./textTable";

/**
 * Returns an accessor for the table of the current language, looked up at each call so a message
 * built later follows a language change. `vi` must match `en` key for key and argument for argument.
 */
// Marked free of side effects so a table nobody reads stays out of the bundle.
/* @__NO_SIDE_EFFECTS__ */
export function defineTexts<E extends TextTree, V extends Texts<E>>(tables: {
  en: E;
  vi: V & SameShape<E, V>;
}): () => Texts<E> {
  const { en, vi } = tables;
  return () => (getLanguage() === "vi" ? vi : en) as Texts<E>;
}

/** A per-feature table for a component, which redraws when the language changes. */
export function useTextTable<T>(table: () => T): T {
  useLanguage();
  return table();
}
