import { beforeEach, describe, expect, it, vi } from "vitest";
import { RECENT_KEY, normalise, recentFiles, type RecentEntry } from "./recentFiles";

class MemoryStorage {
  data = new Map<string, string>();
  limit = Infinity;
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (v.length > this.limit) throw new Error("QuotaExceededError");
    this.data.set(k, v);
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
}

const entry = (path: string, openedAt: number, extra: Partial<RecentEntry> = {}): RecentEntry => ({
  path,
  name: path.split("/").pop()!,
  pageCount: 10,
  lastPage: 1,
  openedAt,
  ...extra,
});

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  recentFiles.reload();
});

describe("recent files", () => {
  it("keeps every pinned entry and at most 40 in all, newest unpinned first", () => {
    const pinned = Array.from({ length: 3 }, (_, i) => entry(`/p${i}.pdf`, i, { pinned: true }));
    const unpinned = Array.from({ length: 50 }, (_, i) => entry(`/u${i}.pdf`, 100 + i));
    const out = normalise([...unpinned, ...pinned]);
    expect(out).toHaveLength(40);
    expect(out.slice(0, 3).map((e) => e.path)).toEqual(["/p0.pdf", "/p1.pdf", "/p2.pdf"]);
    expect(out[3].path).toBe("/u49.pdf");
    expect(out.at(-1)!.path).toBe("/u13.pdf");
    const allPinned = Array.from({ length: 45 }, (_, i) => entry(`/p${i}.pdf`, i, { pinned: true }));
    expect(normalise([...allPinned, entry("/x.pdf", 1)])).toHaveLength(45);
  });

  it("touch merges with the old entry of the same path, keeping thumbnail and pin; case makes another file", () => {
    recentFiles.touch({ path: "/docs/a.pdf", name: "a.pdf", pageCount: 5, lastPage: 1, thumb: "data:x" });
    recentFiles.update("/docs/a.pdf", { pinned: true, lastPage: 4 });
    recentFiles.update("/docs/A.pdf", { lastPage: 9 });
    recentFiles.touch({ path: "/docs/a.pdf", name: "a.pdf", pageCount: 6, lastPage: 2 });
    expect(recentFiles.get()).toHaveLength(1);
    expect(recentFiles.get()[0]).toMatchObject({ path: "/docs/a.pdf", pageCount: 6, lastPage: 2, thumb: "data:x", pinned: true });
    recentFiles.touch({ path: "/docs/A.pdf", name: "A.pdf", pageCount: 1, lastPage: 1 });
    expect(recentFiles.get().map((e) => e.path).sort()).toEqual(["/docs/A.pdf", "/docs/a.pdf"]);
    expect(JSON.parse(storage.getItem(RECENT_KEY)!)).toHaveLength(2);
  });

  it("reads only arrays of entries with a text path", () => {
    for (const [stored, count] of [
      ["not json", 0],
      ['{"path":"/a.pdf"}', 0],
      ['[{"path":"/a.pdf","name":"a","pageCount":1,"lastPage":1,"openedAt":1},{"name":"b"},null,{"path":5}]', 1],
    ] as const) {
      storage.setItem(RECENT_KEY, stored);
      recentFiles.reload();
      expect(recentFiles.get()).toHaveLength(count);
    }
  });

  it("drops older thumbnails when storage is full, and keeps the list in memory when even that fails", () => {
    for (let i = 0; i < 15; i++) recentFiles.touch({ path: `/f${i}.pdf`, name: "f", pageCount: 1, lastPage: 1, thumb: "t".repeat(100) });
    storage.limit = 2600;
    const seen = vi.fn();
    const stop = recentFiles.subscribe(seen);
    recentFiles.touch({ path: "/new.pdf", name: "new", pageCount: 1, lastPage: 1 });
    stop();
    expect(seen).toHaveBeenCalledTimes(1);
    const list = recentFiles.get();
    expect(list[0].path).toBe("/new.pdf");
    expect(list.slice(0, 11).filter((e) => e.thumb)).toHaveLength(10);
    expect(list.slice(11).every((e) => !e.thumb)).toBe(true);
    expect(JSON.parse(storage.getItem(RECENT_KEY)!)[0].path).toBe("/new.pdf");

    storage.limit = 0;
    recentFiles.touch({ path: "/newer.pdf", name: "newer", pageCount: 1, lastPage: 1 });
    expect(recentFiles.get()[0].path).toBe("/newer.pdf");
    expect(JSON.parse(storage.getItem(RECENT_KEY)!)[0].path).toBe("/new.pdf");
  });

  it("pinned entries beyond the first 40 keep their thumbnails out of storage", () => {
    const pinned = Array.from({ length: 42 }, (_, i) => entry(`/p${i}.pdf`, i, { pinned: true, thumb: `t${i}` }));
    storage.setItem(RECENT_KEY, JSON.stringify(pinned));
    recentFiles.reload();
    recentFiles.update("/p0.pdf", { lastPage: 2 });
    expect(recentFiles.get()[41].thumb).toBe("t41");
    const stored = JSON.parse(storage.getItem(RECENT_KEY)!) as RecentEntry[];
    expect(stored).toHaveLength(42);
    expect(stored.slice(0, 40).every((e) => e.thumb)).toBe(true);
    expect(stored.slice(40).map((e) => [e.path, e.thumb])).toEqual([
      ["/p40.pdf", undefined],
      ["/p41.pdf", undefined],
    ]);
  });

  it("clearUnpinned keeps pinned entries; remove takes the exact path only", () => {
    recentFiles.touch({ path: "/a.pdf", name: "a", pageCount: 1, lastPage: 1 });
    recentFiles.touch({ path: "/b.pdf", name: "b", pageCount: 1, lastPage: 1 });
    recentFiles.update("/a.pdf", { pinned: true });
    recentFiles.clearUnpinned();
    expect(recentFiles.get().map((e) => e.path)).toEqual(["/a.pdf"]);
    recentFiles.remove("/A.pdf");
    expect(recentFiles.get().map((e) => e.path)).toEqual(["/a.pdf"]);
    recentFiles.remove("/a.pdf");
    expect(recentFiles.get()).toEqual([]);
  });
});
