// Which format the Convert page shows: the ribbon's Convert buttons choose it before the page opens.
import { createStore, useStore } from "../document/store";

export type ConvertFormat = "docx" | "xlsx" | "pptx" | "txt";
export type WordMode = "editable" | "exact";

export const convertFormats: readonly ConvertFormat[] = ["docx", "xlsx", "pptx", "txt"];

export interface ConvertChoice {
  readonly format: ConvertFormat;
  readonly wordMode: WordMode;
}

export const convertStore = createStore<ConvertChoice>({ format: "docx", wordMode: "editable" });

export function chooseConvertFormat(format: ConvertFormat): void {
  convertStore.set((s) => (s.format === format ? s : { ...s, format }));
}

export function chooseWordMode(wordMode: WordMode): void {
  convertStore.set((s) => (s.wordMode === wordMode ? s : { ...s, wordMode }));
}

export function useConvertChoice(): ConvertChoice {
  return useStore(convertStore, (s) => s);
}
