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
