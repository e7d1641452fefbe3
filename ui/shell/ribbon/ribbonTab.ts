// The selected ribbon tab, persisted under "nivra-ribbon-tab".
import { readSetting, writeSetting } from "../../document/settings";
import { createStore, useStore } from "../../document/store";

export const ribbonTabs = ["home", "comment", "organize", "protect", "view"] as const;
export type RibbonTab = (typeof ribbonTabs)[number];
export const RIBBON_TAB_KEY = "nivra-ribbon-tab";

export function parseRibbonTab(value: string | null): RibbonTab {
  return ribbonTabs.find((t) => t === value) ?? "home";
}

export const ribbonTabStore = createStore<RibbonTab>(parseRibbonTab(readSetting(RIBBON_TAB_KEY)));

export function selectRibbonTab(tab: RibbonTab): void {
  ribbonTabStore.set(tab);
  writeSetting(RIBBON_TAB_KEY, tab);
}

export const useRibbonTab = () => useStore(ribbonTabStore, (tab) => tab);
