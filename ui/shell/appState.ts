// Application view state shared by the shell and the page view.
import { readSetting, writeSetting } from "./settings";
import { createStore, useStore } from "./store";

export type Theme = "light" | "dark";

export interface AppState {
  readonly theme: Theme;
  readonly readMode: boolean;
  readonly fullscreen: boolean;
  readonly nightMode: boolean;
  readonly autoScroll: boolean;
  readonly autoScrollSpeed: number;
}

function initialState(): AppState {
  const theme = readSetting("nivra-theme") === "dark" ? "dark" : "light";
  const speed = Number(readSetting("nivra-autoscroll-speed"));
  return {
    theme,
    readMode: false,
    fullscreen: false,
    nightMode: readSetting("nivra-night") === "1",
    autoScroll: false,
    autoScrollSpeed: Number.isFinite(speed) && speed !== 0 ? speed : 3,
  };
}

export const appState = createStore<AppState>(initialState());

export function useAppState<T>(select: (state: AppState) => T): T {
  return useStore(appState, select);
}

export function setTheme(theme: Theme): void {
  appState.set((s) => ({ ...s, theme }));
  writeSetting("nivra-theme", theme);
  if (typeof document !== "undefined") document.documentElement.dataset.theme = theme;
}

export function toggleNight(): void {
  const nightMode = !appState.get().nightMode;
  appState.set((s) => ({ ...s, nightMode }));
  writeSetting("nivra-night", nightMode ? "1" : "0");
}

export function toggleAutoScroll(): void {
  appState.set((s) => ({ ...s, autoScroll: !s.autoScroll }));
}

export function stopAutoScroll(): void {
  appState.set((s) => (s.autoScroll ? { ...s, autoScroll: false } : s));
}

export function setAutoScrollSpeed(value: number): void {
  const autoScrollSpeed = Math.min(10, Math.max(1, Math.round(value)));
  appState.set((s) => ({ ...s, autoScrollSpeed }));
  writeSetting("nivra-autoscroll-speed", String(autoScrollSpeed));
}
