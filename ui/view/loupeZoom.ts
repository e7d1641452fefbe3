// The loupe's magnification, persisted as a decimal string.
import { readSetting, writeSetting } from "../document/settings";
import { createStore, useStore } from "../document/store";

export const LOUPE_ZOOM_KEY = "nivra-loupe-zoom";
export const LOUPE_ZOOMS: readonly number[] = [2, 3, 4];

export function parseLoupeZoom(text: string | null): number {
  const value = Number(text);
  return LOUPE_ZOOMS.includes(value) && text !== null && text.trim() !== "" ? value : 2;
}

export const loupeZoomStore = createStore<number>(parseLoupeZoom(readSetting(LOUPE_ZOOM_KEY)));

export function storeLoupeZoom(magnification: number): void {
  const value = parseLoupeZoom(String(magnification));
  loupeZoomStore.set(value);
  writeSetting(LOUPE_ZOOM_KEY, String(value));
}

export function useLoupeZoom(): number {
  return useStore(loupeZoomStore, (v) => v);
}
