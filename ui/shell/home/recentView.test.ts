import { afterAll, describe, expect, it } from "vitest";
import type { RecentEntry } from "../../document/recentFiles";
import { filterRecent, folderOf, groupOf, groupRecent, lastOpened, progressPercent, recentFolders } from "./recentView";

const savedTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = savedTz;
});

const entry = (path: string, openedAt: number, pinned?: boolean): RecentEntry => ({
  path,
  name: path.split(/[\\/]/).pop()!,
  pageCount: 10,
  lastPage: 1,
  openedAt,
  pinned,
});

describe("recent groups by local calendar day", () => {
  it("Berlin, the day after clocks go forward: yesterday is 23 hours long", () => {
    process.env.TZ = "Europe/Berlin";
    const now = new Date(2025, 2, 31, 10, 0).getTime(); // 31 March 2025, summer time since the 30th
    expect(groupOf({ openedAt: new Date(2025, 2, 31, 0, 0).getTime() }, now)).toBe("today");
    expect(groupOf({ openedAt: new Date(2025, 2, 31, 0, 0).getTime() - 1 }, now)).toBe("yesterday");
    expect(groupOf({ openedAt: new Date(2025, 2, 30, 0, 30).getTime() }, now)).toBe("yesterday");
    // 24 hours before today's midnight is still the 29th here.
    expect(groupOf({ openedAt: new Date(2025, 2, 29, 23, 30).getTime() }, now)).toBe("thisWeek");
  });

  it("New York, the day after clocks go back: yesterday is 25 hours long", () => {
    process.env.TZ = "America/New_York";
    const now = new Date(2025, 10, 3, 9, 0).getTime(); // 3 November 2025, standard time since the 2nd
    expect(groupOf({ openedAt: new Date(2025, 10, 2, 0, 30).getTime() }, now)).toBe("yesterday");
    expect(groupOf({ openedAt: new Date(2025, 10, 1, 23, 59).getTime() }, now)).toBe("thisWeek");
    expect(groupOf({ openedAt: new Date(2025, 9, 28, 0, 0).getTime() }, now)).toBe("thisWeek");
    expect(groupOf({ openedAt: new Date(2025, 9, 28, 0, 0).getTime() - 1 }, now)).toBe("thisMonth");
    expect(groupOf({ openedAt: new Date(2025, 9, 14, 12, 0).getTime() }, now)).toBe("thisMonth");
    expect(groupOf({ openedAt: new Date(2025, 9, 3, 23, 0).getTime() }, now)).toBe("older");
    expect(groupOf({ openedAt: 0, pinned: true }, now)).toBe("pinned");
  });

  it("3 days ago is this week, 20 days ago this month; pinned first, groups in order of appearance", () => {
    process.env.TZ = "Asia/Ho_Chi_Minh";
    const now = new Date(2025, 5, 20, 15, 0).getTime();
    const day = 86_400_000;
    const list = [
      entry("C:\\p\\pinned.pdf", now - 400 * day, true),
      entry("/home/a/today.pdf", now - 60_000),
      entry("/home/a/three.pdf", now - 3 * day),
      entry("/home/b/twenty.pdf", now - 20 * day),
      entry("/home/b/old.pdf", now - 90 * day),
    ];
    expect(groupRecent(list, now).map((g) => [g.id, g.entries.map((e) => e.name)])).toEqual([
      ["pinned", ["pinned.pdf"]],
      ["today", ["today.pdf"]],
      ["thisWeek", ["three.pdf"]],
      ["thisMonth", ["twenty.pdf"]],
      ["older", ["old.pdf"]],
    ]);
    expect(filterRecent(list, "  HOME/B ").map((e) => e.name)).toEqual(["twenty.pdf", "old.pdf"]);
    expect(filterRecent(list, "THREE").map((e) => e.name)).toEqual(["three.pdf"]);
    // "/HOME/A" is another folder than "/home/a" on Linux.
    const more = [...list, entry("/home/a/y.pdf", 1), entry("/HOME/A/x.pdf", 1), entry("x.pdf", 1)];
    expect(recentFolders(more)).toEqual(["C:\\p", "/home/a", "/home/b", "/HOME/A"]);
  });
});

describe("row values", () => {
  it("folder, progress and the last-opened text in the UI locale", () => {
    process.env.TZ = "Europe/Berlin";
    expect(folderOf("C:\\Docs\\a.pdf")).toBe("C:\\Docs");
    expect(folderOf("/a.pdf")).toBe("/a.pdf");
    expect(folderOf("a.pdf")).toBe("a.pdf");
    expect(progressPercent(3, 7)).toBe(43);
    expect(progressPercent(1, 0)).toBe(100);

    const now = new Date(2025, 0, 15, 18, 0).getTime();
    expect(lastOpened(new Date(2025, 0, 15, 9, 5).getTime(), now, "vi-VN")).toEqual({ kind: "today", time: "09:05" });
    expect(lastOpened(new Date(2025, 0, 14, 21, 7).getTime(), now, "en-US")).toEqual({ kind: "yesterday", time: "09:07 PM" });
    expect(lastOpened(new Date(2024, 11, 3, 9, 0).getTime(), now, "vi-VN")).toEqual({ kind: "date", date: "03/12/2024" });
    expect(lastOpened(new Date(2024, 11, 3, 9, 0).getTime(), now, "en-US")).toEqual({ kind: "date", date: "12/03/2024" });
  });
});
