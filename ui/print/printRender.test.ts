// The pacing of a long print render: work goes on in the next task until it has run for a while,
// then only once a frame was drawn, or after a moment when no frame comes (a hidden window).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { framePacer } from "./printRender";

/** Lets real tasks (the pacer's message channel) run. */
const tasks = async (n = 3) => {
  for (let i = 0; i < n; i++) await new Promise((resolve) => setImmediate(resolve));
};

describe("pacing a print render between frames", () => {
  let frames: (() => void)[];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "performance"] });
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const drawFrame = () => frames.splice(0).forEach((callback) => callback());

  it("goes on in the next task within the budget, and waits for a frame beyond it, then starts a new budget", async () => {
    const pace = framePacer();
    const resumed = vi.fn();
    pace(resumed);
    await tasks();
    expect(resumed).toHaveBeenCalledTimes(1);
    expect(frames).toHaveLength(0);

    vi.advanceTimersByTime(31);
    pace(resumed);
    await tasks();
    expect(resumed).toHaveBeenCalledTimes(1);
    drawFrame();
    await tasks();
    expect(resumed).toHaveBeenCalledTimes(2);

    pace(resumed);
    await tasks();
    expect(resumed).toHaveBeenCalledTimes(3);
  });

  it("goes on after a moment when no frame comes, and only once when the frame comes late", async () => {
    const pace = framePacer();
    const resumed = vi.fn();
    vi.advanceTimersByTime(31);
    pace(resumed);
    await tasks();
    vi.advanceTimersByTime(99);
    await tasks();
    expect(resumed).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await tasks();
    expect(resumed).toHaveBeenCalledTimes(1);
    drawFrame();
    await tasks();
    expect(resumed).toHaveBeenCalledTimes(1);
  });
});
