import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createReadAloud, type SynthesizerLike, type UtteranceLike } from "./readAloud";
import type { TextLine } from "./textLines";
import type { VoiceLike } from "./voiceChoice";
import { utteranceDeadlineMs } from "./watchdog";

type Utterance = UtteranceLike<VoiceLike>;

/** A synthesizer that records what it is asked and reports ends only when told to. */
function fakeSynth() {
  const spoken: Utterance[] = [];
  const calls: string[] = [];
  const synth: SynthesizerLike<VoiceLike> & { speaking: boolean; pending: boolean } = {
    speaking: false,
    pending: false,
    speak(u) {
      spoken.push(u);
      calls.push(`speak ${u.text}`);
    },
    pause: () => void calls.push("pause"),
    resume: () => void calls.push("resume"),
    cancel: () => void calls.push("cancel"),
    getVoices: () => [],
  };
  return { synth, spoken, calls };
}

const line = (text: string, y: number): TextLine => ({ text, y, height: 10 });
// Two pages; page 1 has two paragraphs, page 2 has one.
const pages: Record<number, TextLine[]> = {
  1: [line("First paragraph.", 700), line("Second paragraph.", 600)],
  2: [line("Page two.", 700)],
};

function setup() {
  const fake = fakeSynth();
  const controller = createReadAloud<VoiceLike>({
    synth: fake.synth,
    utterance: (text) => ({ text, voice: null, lang: "", rate: 1, onend: null, onerror: null }),
    lines: async (_doc, page) => pages[page] ?? [],
  });
  return { ...fake, controller };
}

/** Lets the controller's awaits run. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("read-aloud watchdog", () => {
  it("moves on when the engine never reports an end, and finishes", async () => {
    const { controller, spoken, calls } = setup();
    const onPage = vi.fn();
    const nothing = vi.fn();
    const done = controller.start("d", { numPages: 2 }, 1, true, onPage, nothing);
    await settle();
    expect(spoken.map((u) => u.text)).toEqual(["First paragraph."]);
    const deadline = utteranceDeadlineMs("First paragraph.", 1);
    await vi.advanceTimersByTimeAsync(deadline - 1);
    expect(spoken).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(spoken.map((u) => u.text)).toEqual(["First paragraph.", "Second paragraph."]);
    expect(calls).toContain("cancel");
    // A real end moves on at once.
    spoken[1].onend!({});
    await settle();
    expect(onPage).toHaveBeenCalledWith(2);
    expect(spoken.at(-1)!.text).toBe("Page two.");
    await vi.advanceTimersByTimeAsync(utteranceDeadlineMs("Page two.", 1));
    await done;
    expect(controller.store.get()).toMatchObject({ status: "idle", docId: null });
    expect(nothing).not.toHaveBeenCalled();
  });

  it("gives slower rates more time and does not count paused time", async () => {
    const { controller, spoken } = setup();
    controller.setRate(0.5);
    void controller.start("d", { numPages: 1 }, 1, false, vi.fn(), vi.fn());
    await settle();
    const deadline = utteranceDeadlineMs("First paragraph.", 0.5);
    expect(deadline).toBeGreaterThan(utteranceDeadlineMs("First paragraph.", 1));
    await vi.advanceTimersByTimeAsync(deadline / 2);
    controller.togglePause();
    expect(controller.store.get().status).toBe("paused");
    await vi.advanceTimersByTimeAsync(deadline * 3);
    expect(spoken).toHaveLength(1);
    controller.togglePause();
    await vi.advanceTimersByTimeAsync(deadline / 2 - 1);
    expect(spoken).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(spoken).toHaveLength(2);
  });

  it("moves on when the engine was heard speaking and fell silent without an end", async () => {
    const { controller, spoken, synth } = setup();
    void controller.start("d", { numPages: 1 }, 1, false, vi.fn(), vi.fn());
    await settle();
    synth.speaking = true;
    await vi.advanceTimersByTimeAsync(3000);
    expect(spoken).toHaveLength(1);
    synth.speaking = false;
    await vi.advanceTimersByTimeAsync(2000);
    expect(spoken).toHaveLength(2);
  });

  it("stop ends a reading that waits on a silent engine, without the no-text call", async () => {
    const { controller, calls } = setup();
    const nothing = vi.fn();
    const done = controller.start("d", { numPages: 2 }, 1, true, vi.fn(), nothing);
    await settle();
    controller.togglePause();
    controller.stop();
    await done;
    expect(calls.slice(-3)).toEqual(["pause", "cancel", "resume"]);
    expect(controller.store.get().status).toBe("idle");
    expect(nothing).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(calls.filter((c) => c.startsWith("speak"))).toHaveLength(1);
  });

  it("says nothing was spoken only when no page had text", async () => {
    const { controller, spoken } = setup();
    const nothing = vi.fn();
    await controller.start("d", { numPages: 3 }, 3, true, vi.fn(), nothing);
    expect(spoken).toHaveLength(0);
    expect(nothing).toHaveBeenCalledOnce();
  });
});
