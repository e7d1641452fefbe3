// Recently opened files with reading position, thumbnail and pinning.
import { samePath } from "./paths";
import { readJsonSetting, writeSetting } from "./settings";

export interface RecentEntry {
  readonly path: string;
  readonly name: string;
  readonly pageCount: number;
  readonly lastPage: number;
  readonly openedAt: number;
  readonly thumb?: string;
  readonly pinned?: boolean;
}

export const RECENT_KEY = "nivra-recent-files";
export const RECENT_LIMIT = 40;


/** Pinned first in their order, then unpinned newest first, cut so the list holds at most 40. */
export function normalise(list: readonly RecentEntry[]): RecentEntry[] {
  const pinned = list.filter((e) => e.pinned);
  const unpinned = list
    .filter((e) => !e.pinned)
    .sort((a, b) => b.openedAt - a.openedAt)
    .slice(0, Math.max(0, RECENT_LIMIT - pinned.length));
  return [...pinned, ...unpinned];
}

function readList(): RecentEntry[] {
  const stored = readJsonSetting<unknown>(RECENT_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter((e): e is RecentEntry => !!e && typeof e === "object" && typeof e.path === "string");
}

let list: readonly RecentEntry[] = readList();
const listeners = new Set<() => void>();

/** Entries from `from` on lose their thumbnails. */
function withoutThumbs(entries: readonly RecentEntry[], from: number): RecentEntry[] {
  return entries.map((e, i) => (i >= from && e.thumb ? { ...e, thumb: undefined } : e));
}

function save(next: readonly RecentEntry[]): void {
  list = normalise(next);
  // Pinned entries beyond the limit stay listed, but their thumbnails would only crowd storage.
  if (!writeSetting(RECENT_KEY, JSON.stringify(withoutThumbs(list, RECENT_LIMIT)))) {
    // Storage full: thumbnails of the older entries go first.
    const slim = withoutThumbs(list, 11);
    if (writeSetting(RECENT_KEY, JSON.stringify(slim))) list = slim;
  }
  for (const listener of [...listeners]) listener();
}

export const recentFiles = {
  get: (): readonly RecentEntry[] => list,
  find: (path: string): RecentEntry | undefined => list.find((e) => samePath(e.path, path)),
  touch(entry: Omit<RecentEntry, "openedAt"> & { openedAt?: number }): void {
    const old = recentFiles.find(entry.path);
    const merged: RecentEntry = {
      ...old,
      ...entry,
      thumb: entry.thumb ?? old?.thumb,
      pinned: old?.pinned,
      openedAt: Date.now(),
    };
    save([merged, ...list.filter((e) => !samePath(e.path, entry.path))]);
  },
  update(path: string, patch: Partial<Omit<RecentEntry, "path">>): void {
    if (!recentFiles.find(path)) return;
    save(list.map((e) => (samePath(e.path, path) ? { ...e, ...patch } : e)));
  },
  remove(path: string): void {
    save(list.filter((e) => !samePath(e.path, path)));
  },
  clearUnpinned(): void {
    save(list.filter((e) => e.pinned));
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  /** Re-reads storage; for tests and for a storage that changed underneath. */
  reload(): void {
    list = readList();
  },
};
