// Page renders share the engine's one worker: they run a few at a time, nearest page first,
// so the page the reader looks at is not kept waiting behind its neighbours.

export interface RenderJob {
  /** How far the page is from where the reader looks; the nearest waiting job starts first. */
  readonly distance: () => number;
  readonly run: () => Promise<void>;
  /** Thumbnails: started only when no page render waits. */
  readonly background?: boolean;
  /**
   * The page shows on screen now. Such a render runs alone: a neighbour started beside it takes
   * turns with it in the worker and on the main thread, and the page on screen comes later.
   */
  readonly inView?: () => boolean;
}

export class RenderQueue {
  #running = 0;
  #alone = false;
  #waiting: RenderJob[] = [];
  #lastForeground = -Infinity;
  #wake: ReturnType<typeof setTimeout> | undefined;

  /** `quietMs`: how long after the last page render background work may start. */
  constructor(
    private readonly limit: number,
    private readonly quietMs = 0,
  ) {}

  /**
   * Queues a render; the returned function drops it while it still waits. Background work
   * (thumbnails) starts only when nothing else runs or waits, so a page never waits behind more
   * than one of it, and its distance is not even measured while pages wait.
   */
  enqueue(job: RenderJob): () => void {
    const entry = { ...job };
    this.#waiting.push(entry);
    queueMicrotask(() => this.#pump());
    return () => {
      this.#waiting = this.#waiting.filter((w) => w !== entry);
    };
  }

  get waiting(): number {
    return this.#waiting.length;
  }

  /** Nothing runs or waits: the engine's worker is free for work that must not delay a render. */
  get idle(): boolean {
    return this.#running === 0 && this.#waiting.length === 0;
  }

  #pump(): void {
    while (this.#running < this.limit && !this.#alone && this.#waiting.length > 0) {
      const foreground = this.#waiting.some((w) => !w.background);
      if (!foreground && this.#running > 0) return;
      const quietFor = performance.now() - this.#lastForeground;
      if (!foreground && quietFor < this.quietMs) {
        // The reader is still moving through pages: look again once it has been quiet.
        clearTimeout(this.#wake);
        this.#wake = setTimeout(() => this.#pump(), this.quietMs - quietFor);
        return;
      }
      let best = -1;
      let bestDistance = Infinity;
      this.#waiting.forEach((w, i) => {
        if (!!w.background === foreground) return;
        const d = w.distance();
        if (best < 0 || d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      });
      const [next] = this.#waiting.splice(best, 1);
      const alone = !next.background && (next.inView?.() ?? false);
      this.#running++;
      if (alone) this.#alone = true;
      void next
        .run()
        .catch(() => undefined)
        .finally(() => {
          this.#running--;
          if (alone) this.#alone = false;
          if (!next.background) this.#lastForeground = performance.now();
          this.#pump();
        });
    }
  }
}

export const pageRenderQueue = new RenderQueue(2, 500);
