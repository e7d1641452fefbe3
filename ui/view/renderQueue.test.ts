import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { RenderQueue } from "./renderQueue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Runs every promise chain that is ready, and no timer that is not yet due.
const settle = () => vi.advanceTimersByTimeAsync(0);

/** Jobs that start by noting their name and finish when their gate is opened. */
function gatedJobs() {
  const order: string[] = [];
  const gates = new Map<string, () => void>();
  const job = (name: string) => () =>
    new Promise<void>((resolve) => {
      order.push(name);
      gates.set(name, resolve);
    });
  return { order, job, open: (name: string) => gates.get(name)!() };
}

it("runs at most `limit` at once, nearest first, and drops cancelled waiters", async () => {
  const queue = new RenderQueue(1);
  const { order, job, open } = gatedJobs();
  queue.enqueue({ distance: () => 500, run: job("far") });
  queue.enqueue({ distance: () => 10, run: job("near") });
  const cancel = queue.enqueue({ distance: () => 0, run: job("gone") });
  cancel();
  queue.enqueue({ distance: () => 100, run: job("mid") });
  await settle();
  expect(order).toEqual(["near"]);
  open("near");
  await settle();
  expect(order).toEqual(["near", "mid"]);
  open("mid");
  await settle();
  expect(order).toEqual(["near", "mid", "far"]);
  expect(queue.waiting).toBe(0);
});

it("starts background work only when nothing else runs or waits, one at a time", async () => {
  const queue = new RenderQueue(2);
  const { order, job, open } = gatedJobs();
  let measured = 0;
  queue.enqueue({ distance: () => (measured++, 0), run: job("thumb 1"), background: true });
  queue.enqueue({ distance: () => (measured++, 1), run: job("thumb 2"), background: true });
  queue.enqueue({ distance: () => 50, run: job("page") });
  await settle();
  // The page goes first; the thumbnails are not even measured while it waits, nor run beside it.
  expect(order).toEqual(["page"]);
  expect(measured).toBe(0);
  open("page");
  await settle();
  expect(order).toEqual(["page", "thumb 1"]);
  // A page arriving meanwhile starts beside the one thumbnail.
  queue.enqueue({ distance: () => 10, run: job("page 2") });
  await settle();
  expect(order).toEqual(["page", "thumb 1", "page 2"]);
  open("thumb 1");
  open("page 2");
  await settle();
  expect(order).toEqual(["page", "thumb 1", "page 2", "thumb 2"]);
});

it("lets background work wait until page renders have been quiet for a while", async () => {
  const queue = new RenderQueue(2, 40);
  const { order, job, open } = gatedJobs();
  queue.enqueue({ distance: () => 0, run: job("page") });
  await settle();
  open("page");
  await settle();
  queue.enqueue({ distance: () => 0, run: job("thumb"), background: true });
  await vi.advanceTimersByTimeAsync(39);
  expect(order).toEqual(["page"]);
  // Another page render meanwhile starts the quiet time again.
  queue.enqueue({ distance: () => 0, run: job("page 2") });
  await settle();
  open("page 2");
  await vi.advanceTimersByTimeAsync(39);
  expect(order).toEqual(["page", "page 2"]);
  await vi.advanceTimersByTimeAsync(1);
  expect(order).toEqual(["page", "page 2", "thumb"]);
});

it("runs a page on screen alone, so its neighbours cannot slow it down", async () => {
  const queue = new RenderQueue(2);
  const { order, job, open } = gatedJobs();
  let shown = "middle";
  const page = (name: string, distance: number) => ({ distance: () => distance, run: job(name), inView: () => shown === name });
  queue.enqueue(page("above", 900));
  queue.enqueue(page("middle", 0));
  queue.enqueue(page("below", 900));
  queue.enqueue({ distance: () => 0, run: job("thumb"), background: true });
  await settle();
  expect(order).toEqual(["middle"]);
  shown = "none";
  open("middle");
  await settle();
  // Off screen, two at a time again; the thumbnail still waits for both.
  expect(order).toEqual(["middle", "above", "below"]);
  open("above");
  open("below");
  await settle();
  expect(order).toEqual(["middle", "above", "below", "thumb"]);
});
