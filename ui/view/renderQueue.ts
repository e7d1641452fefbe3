// Page renders share the engine's one worker: they run a few at a time, nearest page first,
// so the page the reader looks at is not kept waiting behind its neighbours.

interface Waiting {
  readonly distance: () => number;
  readonly run: () => Promise<void>;
}

export class RenderQueue {
  #running = 0;
  #waiting: Waiting[] = [];

  constructor(private readonly limit: number) {}

  /** Queues a render; the returned function drops it while it still waits. */
  enqueue(distance: () => number, run: () => Promise<void>): () => void {
    const entry: Waiting = { distance, run };
    this.#waiting.push(entry);
    queueMicrotask(() => this.#pump());
    return () => {
      this.#waiting = this.#waiting.filter((w) => w !== entry);
    };
  }

  get waiting(): number {
    return this.#waiting.length;
  }

  #pump(): void {
    while (this.#running < this.limit && this.#waiting.length > 0) {
      let best = 0;
      let bestDistance = Infinity;
      this.#waiting.forEach((w, i) => {
        const d = w.distance();
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      });
      const [next] = this.#waiting.splice(best, 1);
      this.#running++;
      void next
        .run()
        .catch(() => undefined)
        .finally(() => {
          this.#running--;
          this.#pump();
        });
    }
  }
}

export const pageRenderQueue = new RenderQueue(2);
