// Read mode and full screen.
import { setFullscreen } from "../document/bridge";
import { appState } from "../document/appState";

function hostFullscreen(on: boolean): void {
  void setFullscreen(on);
  // Outside the host the page's own full-screen request stands in.
  if (typeof document === "undefined" || typeof window === "undefined" || "__NIVRA_HOST__" in window) return;
  if (on && !document.fullscreenElement) void document.documentElement.requestFullscreen?.().catch(() => undefined);
  if (!on && document.fullscreenElement) void document.exitFullscreen?.().catch(() => undefined);
}

export function toggleReadMode(): void {
  const { readMode, fullscreen } = appState.get();
  if (fullscreen) hostFullscreen(false);
  appState.set((s) => ({ ...s, readMode: !(readMode || fullscreen), fullscreen: false }));
}

export function toggleFullscreen(): void {
  const fullscreen = !appState.get().fullscreen;
  hostFullscreen(fullscreen);
  appState.set((s) => ({ ...s, fullscreen, readMode: fullscreen }));
}

export function exitReadMode(): void {
  if (appState.get().fullscreen) hostFullscreen(false);
  appState.set((s) => (s.readMode || s.fullscreen ? { ...s, readMode: false, fullscreen: false } : s));
}

/** With no document left, the immersive modes end. */
export function leaveDocumentModes(): void {
  if (appState.get().fullscreen) hostFullscreen(false);
  appState.set((s) =>
    s.readMode || s.fullscreen || s.autoScroll ? { ...s, readMode: false, fullscreen: false, autoScroll: false } : s,
  );
}
