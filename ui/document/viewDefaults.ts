// What new documents start with: the stored layout and cover page.
import type { Layout, ViewSettings } from "./documentRecord";
import { readJsonSetting, writeSetting } from "./settings";

export const VIEW_DEFAULTS_KEY = "nivra-view-defaults";

const layouts: readonly Layout[] = ["single", "continuous", "facing", "continuousFacing"];

export function writeViewDefaults(view: ViewSettings): void {
  writeSetting(VIEW_DEFAULTS_KEY, JSON.stringify({ layout: view.layout, coverPage: view.coverPage }));
}

/** View settings for a new document: the stored layout and cover page, everything else at its default. */
export function readViewDefaults(): ViewSettings {
  const stored = readJsonSetting<{ layout?: unknown; coverPage?: unknown }>(VIEW_DEFAULTS_KEY);
  const layout = layouts.find((l) => l === stored?.layout) ?? "continuous";
  const coverPage = typeof stored?.coverPage === "boolean" ? stored.coverPage : false;
  return { layout, coverPage, reverse: false, split: false, contentMode: "page" };
}
