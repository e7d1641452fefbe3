import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUSY_RETRY_MS, ExtractionSchedule, SCROLL_QUIET_MS } from "./extractionSchedule";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const settle = () => vi.advanceTimersByTimeAsync(0);

/** A world of documents with `pages` pages each, whose reads finish when the test lets them. */
function world(pages = 5) {
  const reads: string[] = [];
  const finish: (() => void)[] = [];
  const read = new Set<string>();
  const state = { rendersBusy: false, searching: false };
  const schedule = new ExtractionSchedule<string>({
    now: () => Date.now(),
    after: (ms, run) => {
      const t = setTimeout(run, ms);
      return () => clearTimeout(t);
    },
    soon: (run) => {
      const t = setTimeout(run, 0);
      return () => clearTimeout(t);
    },
    rendersBusy: () => state.rendersBusy,
    searching: () => state.searching,
    nextPage: (doc) => {
      for (let n = 1; n <= pages; n++) if (!read.has(`${doc}${n}`)) return n;
      return null;
    },
    readPage: (doc, n) =>
      new Promise<void>((resolve) => {
        reads.push(`${doc}${n}`);
        read.add(`${doc}${n}`);
        finish.push(resolve);
      }),
  });
  /** Lets the read in flight finish and runs what follows from it. */
  const finishRead = async () => {
    finish.shift()?.();
    await settle();
  };
  return { schedule, reads, state, finishRead, inFlight: () => finish.length };
}

describe("background text extraction", () => {
  it("reads the followed document one page at a time, in order, and stops after the last", async () => {
    const w = world(3);
    w.schedule.follow("a");
    await settle();
    expect(w.reads).toEqual(["a1"]);
    await settle();
    expect(w.inFlight()).toBe(1);
    for (let i = 0; i < 3; i++) await w.finishRead();
    expect(w.reads).toEqual(["a1", "a2", "a3"]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.reads).toHaveLength(3);
  });

  it.each([
    ["a render runs or waits", (s: { rendersBusy: boolean; searching: boolean }, v: boolean) => void (s.rendersBusy = v)],
    ["a search reads pages", (s: { rendersBusy: boolean; searching: boolean }, v: boolean) => void (s.searching = v)],
  ])("starts no page while %s, and goes on once it is over", async (_name, set) => {
    const w = world();
    set(w.state, true);
    w.schedule.follow("a");
    await vi.advanceTimersByTimeAsync(5 * BUSY_RETRY_MS);
    expect(w.reads).toEqual([]);
    set(w.state, false);
    await vi.advanceTimersByTimeAsync(BUSY_RETRY_MS);
    expect(w.reads).toEqual(["a1"]);
    // Asked for while a page is read: the next page waits for it.
    set(w.state, true);
    await w.finishRead();
    await vi.advanceTimersByTimeAsync(3 * BUSY_RETRY_MS);
    expect(w.reads).toEqual(["a1"]);
    set(w.state, false);
    w.schedule.wake();
    await settle();
    expect(w.reads).toEqual(["a1", "a2"]);
  });

  it("waits until scrolling has stopped for a while", async () => {
    const w = world();
    w.schedule.follow("a");
    w.schedule.scrolled();
    await vi.advanceTimersByTimeAsync(SCROLL_QUIET_MS - 1);
    expect(w.reads).toEqual([]);
    // Each scroll pushes the start back.
    w.schedule.scrolled();
    await vi.advanceTimersByTimeAsync(SCROLL_QUIET_MS - 1);
    expect(w.reads).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.reads).toEqual(["a1"]);
    w.schedule.scrolled();
    await w.finishRead();
    await vi.advanceTimersByTimeAsync(SCROLL_QUIET_MS - 1);
    expect(w.reads).toEqual(["a1"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.reads).toEqual(["a1", "a2"]);
  });

  it("stops after the page in flight when the document leaves view, and follows the next one", async () => {
    const w = world();
    w.schedule.follow("a");
    await settle();
    w.schedule.follow(null);
    await w.finishRead();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.reads).toEqual(["a1"]);
    w.schedule.follow("b");
    await settle();
    w.schedule.follow("a");
    await w.finishRead();
    await w.finishRead();
    // "a" goes on where it stopped.
    expect(w.reads).toEqual(["a1", "b1", "a2", "a3"]);
  });
});
