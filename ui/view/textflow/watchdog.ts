// Some speech engines never report the end of an utterance; without a guard reading would hang.

const BASE_MS = 3000;
/** Time allowed per character at rate 1: slower than any voice really speaks. */
const PER_CHAR_MS = 110;

/** The longest an utterance of this text may take before reading moves on. */
export function utteranceDeadlineMs(text: string, rate: number): number {
  const safeRate = Math.min(10, Math.max(0.1, Number.isFinite(rate) && rate > 0 ? rate : 1));
  return Math.round(BASE_MS + (text.length * PER_CHAR_MS) / safeRate);
}

/** How often the engine's speaking flag is looked at. */
export const SILENCE_POLL_MS = 1000;

export interface Watchdog {
  pause(): void;
  resume(): void;
  cancel(): void;
}

/**
 * Calls `expire` once the utterance ran past its deadline (time spent paused does not count), or once the
 * engine, after having been seen speaking, has been silent for two looks in a row.
 */
export function startWatchdog(
  deadlineMs: number,
  engine: { readonly speaking: boolean; readonly pending?: boolean },
  expire: () => void,
): Watchdog {
  let remaining = deadlineMs;
  let startedAt = Date.now();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let poll: ReturnType<typeof setInterval> | null = null;
  let seenSpeaking = false;
  let silentLooks = 0;
  let done = false;

  const clear = () => {
    if (timer !== null) clearTimeout(timer);
    if (poll !== null) clearInterval(poll);
    timer = poll = null;
  };
  const fire = () => {
    if (done) return;
    done = true;
    clear();
    expire();
  };
  const arm = () => {
    startedAt = Date.now();
    timer = setTimeout(fire, Math.max(0, remaining));
    poll = setInterval(() => {
      if (engine.speaking) {
        seenSpeaking = true;
        silentLooks = 0;
      } else if (seenSpeaking && !engine.pending && ++silentLooks >= 2) {
        fire();
      }
    }, SILENCE_POLL_MS);
  };
  arm();
  return {
    pause() {
      if (done || timer === null) return;
      remaining -= Date.now() - startedAt;
      clear();
    },
    resume() {
      if (done || timer !== null) return;
      silentLooks = 0;
      arm();
    },
    cancel() {
      done = true;
      clear();
    },
  };
}
