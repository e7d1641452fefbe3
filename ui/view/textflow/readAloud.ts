// The read-aloud controller: one for the application, speaking page text through the platform's synthesizer.
import { readSetting, writeSetting } from "../../document/settings";
import { createStore, type Store } from "../../document/store";
import { speechChunks } from "./chunks";
import { paragraphsOf } from "./paragraphs";
import type { TextLine } from "./textLines";
import { AUTO_VOICE, chooseVoice, type VoiceLike } from "./voiceChoice";
import { startWatchdog, utteranceDeadlineMs, type Watchdog } from "./watchdog";

export type ReadStatus = "idle" | "speaking" | "paused";

export interface ReadAloudState<V extends VoiceLike = VoiceLike> {
  readonly status: ReadStatus;
  readonly docId: string | null;
  readonly page: number;
  /** "auto" or a voice's URI. */
  readonly voice: string;
  readonly rate: number;
  readonly voices: readonly V[];
  readonly supported: boolean;
}

/** The parts of an utterance the controller sets and listens to. */
export interface UtteranceLike<V> {
  text: string;
  voice: V | null;
  lang: string;
  rate: number;
  onend: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface SynthesizerLike<V> {
  readonly speaking: boolean;
  readonly pending: boolean;
  speak(utterance: UtteranceLike<V>): void;
  pause(): void;
  resume(): void;
  cancel(): void;
  getVoices(): V[];
  addEventListener?(type: "voiceschanged", listener: () => void): void;
}

export interface ReadAloudPlatform<V extends VoiceLike> {
  readonly synth: SynthesizerLike<V> | null;
  utterance(text: string): UtteranceLike<V>;
  lines(doc: ReadableDocument, page: number): Promise<readonly TextLine[]>;
}

/** The engine document as the controller sees it. */
export interface ReadableDocument {
  readonly numPages: number;
}

export const VOICE_KEY = "nivra-read-voice";
export const RATE_KEY = "nivra-read-rate";

function storedRate(): number {
  const rate = Number(readSetting(RATE_KEY));
  return Number.isFinite(rate) && rate !== 0 ? rate : 1;
}

export interface ReadAloud<V extends VoiceLike = VoiceLike> {
  readonly store: Store<ReadAloudState<V>>;
  start(
    docId: string,
    doc: ReadableDocument,
    startPage: number,
    toEnd: boolean,
    onPage: (page: number) => void,
    onNothing: () => void,
  ): Promise<void>;
  togglePause(): void;
  stop(): void;
  setVoice(voice: string): void;
  setRate(rate: number): void;
}

export function createReadAloud<V extends VoiceLike>(platform: ReadAloudPlatform<V>): ReadAloud<V> {
  const { synth } = platform;
  const store = createStore<ReadAloudState<V>>({
    status: "idle",
    docId: null,
    page: 0,
    voice: readSetting(VOICE_KEY) || AUTO_VOICE,
    rate: storedRate(),
    voices: synth ? synth.getVoices() : [],
    supported: synth !== null,
  });
  let token = 0;
  // The utterance being spoken: kept referenced (an engine may drop its events otherwise) and finishable.
  let current: { utterance: UtteranceLike<V>; watchdog: Watchdog; finish: () => void } | null = null;

  synth?.addEventListener?.("voiceschanged", () => store.set((s) => ({ ...s, voices: synth.getVoices() })));

  const speak = (text: string): Promise<void> =>
    new Promise((resolve) => {
      const { voice, rate, voices, status } = store.get();
      const utterance = platform.utterance(text);
      const chosen = chooseVoice(voices, voice, text);
      if (chosen) {
        utterance.voice = chosen;
        utterance.lang = chosen.lang;
      }
      utterance.rate = rate;
      let finished = false;
      const finish = () => {
        if (finished) return;
        finished = true;
        watchdog.cancel();
        if (current?.utterance === utterance) current = null;
        resolve();
      };
      utterance.onend = finish;
      utterance.onerror = finish; // a failed utterance counts as spoken; reading goes on
      const watchdog = startWatchdog(utteranceDeadlineMs(text, rate), synth!, () => {
        // The engine lost track of this utterance: clear it so the next one starts fresh.
        finish();
        synth!.cancel();
      });
      if (status === "paused") watchdog.pause();
      current = { utterance, watchdog, finish };
      try {
        synth!.speak(utterance);
      } catch {
        finish();
      }
    });

  const finishCurrent = () => {
    const speaking = current;
    current = null;
    speaking?.finish();
  };

  const setIdle = () =>
    store.set((s) => (s.status === "idle" && s.docId === null ? s : { ...s, status: "idle", docId: null }));

  const stop = () => {
    token++;
    if (!synth) return;
    const wasPaused = store.get().status === "paused";
    synth.cancel();
    // A paused engine stays paused through cancel and would keep the next reading silent.
    if (wasPaused) synth.resume();
    finishCurrent();
    if (store.get().status !== "idle") setIdle();
  };

  return {
    store,
    async start(docId, doc, startPage, toEnd, onPage, onNothing) {
      if (!synth) return;
      stop();
      const mine = ++token;
      store.set((s) => ({ ...s, status: "speaking", docId, page: startPage }));
      const last = toEnd ? doc.numPages : startPage;
      let spoken = 0;
      for (let page = startPage; page <= last; page++) {
        if (token !== mine) return;
        store.set((s) => ({ ...s, page }));
        if (page !== startPage) onPage(page);
        let lines: readonly TextLine[] = [];
        try {
          lines = await platform.lines(doc, page);
        } catch {
          // unreadable pages say nothing
        }
        for (const chunk of speechChunks(paragraphsOf(lines))) {
          if (token !== mine) return;
          spoken++;
          await speak(chunk);
        }
      }
      if (token !== mine) return;
      if (spoken === 0) onNothing();
      setIdle();
    },
    togglePause() {
      if (!synth) return;
      const { status } = store.get();
      if (status === "speaking") {
        synth.pause();
        current?.watchdog.pause();
        store.set((s) => ({ ...s, status: "paused" }));
      } else if (status === "paused") {
        synth.resume();
        current?.watchdog.resume();
        store.set((s) => ({ ...s, status: "speaking" }));
      }
    },
    stop,
    setVoice(voice) {
      writeSetting(VOICE_KEY, voice);
      store.set((s) => ({ ...s, voice }));
    },
    setRate(rate) {
      writeSetting(RATE_KEY, String(rate));
      store.set((s) => ({ ...s, rate }));
    },
  };
}
