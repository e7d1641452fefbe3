// The recent list as shown: filtered, grouped by local calendar days, with display values per row.
import { pathKey } from "../../document/paths";
import type { RecentEntry } from "../../document/recentFiles";

export type RecentGroupId = "pinned" | "today" | "yesterday" | "thisWeek" | "thisMonth" | "older";

export interface RecentGroup {
  readonly id: RecentGroupId;
  readonly entries: readonly RecentEntry[];
}

/** Local midnight `daysBack` calendar days before the day of `now`; calendar days survive clock changes. */
export function localDayStart(now: number, daysBack = 0): number {
  const d = new Date(now);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - daysBack).getTime();
}

export function groupOf(entry: Pick<RecentEntry, "openedAt" | "pinned">, now: number): RecentGroupId {
  if (entry.pinned) return "pinned";
  if (entry.openedAt >= localDayStart(now)) return "today";
  if (entry.openedAt >= localDayStart(now, 1)) return "yesterday";
  if (entry.openedAt >= localDayStart(now, 6)) return "thisWeek";
  if (entry.openedAt >= localDayStart(now, 30)) return "thisMonth";
  return "older";
}

export function filterRecent(list: readonly RecentEntry[], filter: string): RecentEntry[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return [...list];
  return list.filter((e) => e.name.toLowerCase().includes(needle) || e.path.toLowerCase().includes(needle));
}

/** Pinned entries first, then the rest by age; groups in order of first appearance. */
export function groupRecent(list: readonly RecentEntry[], now: number): RecentGroup[] {
  const ordered = [...list.filter((e) => e.pinned), ...list.filter((e) => !e.pinned)];
  const groups: { id: RecentGroupId; entries: RecentEntry[] }[] = [];
  for (const entry of ordered) {
    const id = groupOf(entry, now);
    let group = groups.find((g) => g.id === id);
    if (!group) groups.push((group = { id, entries: [] }));
    group.entries.push(entry);
  }
  return groups;
}

/** The path up to its last separator, or the whole path when the separator is first or missing. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut <= 0 ? path : path.slice(0, cut);
}

export function progressPercent(lastPage: number, pageCount: number): number {
  return Math.round((lastPage / Math.max(1, pageCount)) * 100);
}

export type LastOpened = { kind: "today" | "yesterday"; time: string } | { kind: "date"; date: string };

/** Today and yesterday by time of day, older entries by date, in the UI locale. */
export function lastOpened(openedAt: number, now: number, locale: string): LastOpened {
  const time = new Date(openedAt).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  if (openedAt >= localDayStart(now)) return { kind: "today", time };
  if (openedAt >= localDayStart(now, 1)) return { kind: "yesterday", time };
  const date = new Date(openedAt).toLocaleDateString(locale, { day: "2-digit", month: "2-digit", year: "numeric" });
  return { kind: "date", date };
}

/** Up to `limit` distinct folders of the list, in list order. */
export function recentFolders(list: readonly RecentEntry[], limit = 6): string[] {
  const seen = new Set<string>();
  const folders: string[] = [];
  for (const entry of list) {
    const folder = folderOf(entry.path);
    if (folder === entry.path || seen.has(pathKey(folder))) continue;
    seen.add(pathKey(folder));
    folders.push(folder);
    if (folders.length === limit) break;
  }
  return folders;
}
