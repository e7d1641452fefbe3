import { afterEach, expect, it, vi } from "vitest";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

function desktop(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal("matchMedia", () => query);
  return {
    change(next: boolean) {
      query.matches = next;
      for (const fn of listeners) fn();
    },
  };
}

function storage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  vi.stubGlobal("localStorage", { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => data.set(k, v) });
  return data;
}

it("follows the desktop's dark preference until the user chooses a theme", async () => {
  const system = desktop(true);
  const stored = storage();
  const { appState, followDesktopTheme, toggleTheme } = await import("./appState");
  expect(appState.get().theme).toBe("dark");
  const stop = followDesktopTheme();
  system.change(false);
  expect(appState.get().theme).toBe("light");
  expect(stored.has("nivra-theme")).toBe(false);

  toggleTheme();
  expect(appState.get().theme).toBe("dark");
  expect(stored.get("nivra-theme")).toBe("dark");
  system.change(false);
  expect(appState.get().theme).toBe("dark");
  stop();
});

it("a stored choice wins over the desktop at start", async () => {
  desktop(true);
  storage({ "nivra-theme": "light" });
  const { appState } = await import("./appState");
  expect(appState.get().theme).toBe("light");
});
