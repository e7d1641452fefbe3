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

const THEME_KEY = "nivra-theme";
const darkQuery = "(prefers-color-scheme: dark)";

/** The user's explicit choice, or null while the desktop's preference is followed. */
export function chosenTheme(): Theme | null {
  const stored = readSetting(THEME_KEY);
  return stored === "dark" || stored === "light" ? stored : null;
}

export function desktopTheme(): Theme {
  return typeof matchMedia === "function" && matchMedia(darkQuery).matches ? "dark" : "light";
}

function initialState(): AppState {
  const theme = chosenTheme() ?? desktopTheme();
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

function applyTheme(theme: Theme): void {
  appState.set((s) => (s.theme === theme ? s : { ...s, theme }));
  if (typeof document !== "undefined") document.documentElement.dataset.theme = theme;
}

/** An explicit choice: stored, and from then on the desktop's preference no longer applies. */
export function setTheme(theme: Theme): void {
  writeSetting(THEME_KEY, theme);
  applyTheme(theme);
}

export function toggleTheme(): void {
  setTheme(appState.get().theme === "dark" ? "light" : "dark");
}

/** Follows the desktop's light or dark preference until the user chooses a theme. */
export function followDesktopTheme(): () => void {
  applyTheme(chosenTheme() ?? desktopTheme());
  if (typeof matchMedia !== "function") return () => undefined;
  const query = matchMedia(darkQuery);
  const onChange = () => {
    if (chosenTheme() === null) applyTheme(query.matches ? "dark" : "light");
  };
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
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
