import { expect, it } from "vitest";
import { RenderQueue } from "./renderQueue";

it("runs at most `limit` at once, nearest first, and drops cancelled waiters", async () => {
  const queue = new RenderQueue(1);
  const order: string[] = [];
  const gates = new Map<string, () => void>();
  const job = (name: string) => () =>
    new Promise<void>((resolve) => {
      order.push(name);
      gates.set(name, resolve);
    });
  queue.enqueue(() => 500, job("far"));
  queue.enqueue(() => 10, job("near"));
  const cancel = queue.enqueue(() => 0, job("gone"));
  cancel();
  queue.enqueue(() => 100, job("mid"));
  await Promise.resolve();
  expect(order).toEqual(["near"]);
  gates.get("near")!();
  await new Promise((r) => setTimeout(r, 0));
  expect(order).toEqual(["near", "mid"]);
  gates.get("mid")!();
  await new Promise((r) => setTimeout(r, 0));
  expect(order).toEqual(["near", "mid", "far"]);
  expect(queue.waiting).toBe(0);
});

it("starts background work only when nothing else runs or waits, one at a time", async () => {
  const queue = new RenderQueue(2);
  const order: string[] = [];
  const gates = new Map<string, () => void>();
  let measured = 0;
  const job = (name: string) => () =>
    new Promise<void>((resolve) => {
      order.push(name);
      gates.set(name, resolve);
    });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  queue.enqueue(() => (measured++, 0), job("thumb 1"), true);
  queue.enqueue(() => (measured++, 1), job("thumb 2"), true);
  queue.enqueue(() => 50, job("page"));
  await Promise.resolve();
  // The page goes first; the thumbnails are not even measured while it waits, nor run beside it.
  expect(order).toEqual(["page"]);
  expect(measured).toBe(0);
  gates.get("page")!();
  await settle();
  expect(order).toEqual(["page", "thumb 1"]);
  // A page arriving meanwhile starts beside the one thumbnail.
  queue.enqueue(() => 10, job("page 2"));
  await settle();
  expect(order).toEqual(["page", "thumb 1", "page 2"]);
  gates.get("thumb 1")!();
  gates.get("page 2")!();
  await settle();
  expect(order).toEqual(["page", "thumb 1", "page 2", "thumb 2"]);
});

it("lets background work wait until page renders have been quiet for a while", async () => {
  const queue = new RenderQueue(2, 40);
  const order: string[] = [];
  const job = (name: string) => async () => void order.push(name);
  queue.enqueue(() => 0, job("page"));
  await new Promise((r) => setTimeout(r, 0));
  queue.enqueue(() => 0, job("thumb"), true);
  await new Promise((r) => setTimeout(r, 10));
  expect(order).toEqual(["page"]);
  await new Promise((r) => setTimeout(r, 60));
  expect(order).toEqual(["page", "thumb"]);
});
