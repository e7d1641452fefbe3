// Whether the keyboard shortcuts dialog is shown.
import { createStore, useStore } from "../document/store";

export const shortcutsStore = createStore(false);

export const showShortcuts = () => shortcutsStore.set(true);
export const hideShortcuts = () => shortcutsStore.set(false);
export const useShortcutsOpen = () => useStore(shortcutsStore, (open) => open);
