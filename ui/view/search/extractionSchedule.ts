// When the page texts of the document in view are read ahead of any search: one page at a time,
// only while the engine's worker has no render to do, no search reads, and the reader is not
// scrolling, so the text never takes a turn that a page on screen wanted.

export interface ExtractionWorld<D> {
  readonly now: () => number;
  /** Runs `run` after `ms`; the result cancels it. */
  readonly after: (ms: number, run: () => void) => () => void;
  /** Runs `run` soon, after the tasks that wait; the result cancels it. */
  readonly soon: (run: () => void) => () => void;
  /** A page render runs or waits. */
  readonly rendersBusy: () => boolean;
  /** A search reads pages itself. */
  readonly searching: () => boolean;
  /** The next page of `doc` to read, or null when every page is read or no room is left. */
  readonly nextPage: (doc: D) => number | null;
  readonly readPage: (doc: D, pageNumber: number) => Promise<unknown>;
}

/** Scrolling must have stopped this long before a page is read. */
export const SCROLL_QUIET_MS = 250;
/** How often a busy worker is looked at again. */
export const BUSY_RETRY_MS = 100;

export class ExtractionSchedule<D> {
  #doc: D | null = null;
  #lastScroll = -Infinity;
  #cancel: (() => void) | null = null;
  #reading = false;

  constructor(private readonly world: ExtractionWorld<D>) {}

  /** The document to read, once its first page is painted; null stops reading at once. */
  follow(doc: D | null): void {
    if (doc === this.#doc) return;
    this.#doc = doc;
    this.#wait(0);
  }

  get following(): D | null {
    return this.#doc;
  }

  /** The reader scrolls: reading waits until scrolling has stopped for a while. */
  scrolled(): void {
    this.#lastScroll = this.world.now();
  }

  /** Something that held reading back is over (a search ended, renders finished): look again. */
  wake(): void {
    if (this.#doc !== null && !this.#reading) this.#wait(0);
  }

  #wait(ms: number): void {
    this.#cancel?.();
    this.#cancel = null;
    if (this.#doc === null || this.#reading) return;
    this.#cancel = ms > 0 ? this.world.after(ms, () => this.#step()) : this.world.soon(() => this.#step());
  }

  #step(): void {
    this.#cancel = null;
    const doc = this.#doc;
    if (doc === null || this.#reading) return;
    const { world } = this;
    const quietFor = world.now() - this.#lastScroll;
    if (quietFor < SCROLL_QUIET_MS) return this.#wait(SCROLL_QUIET_MS - quietFor);
    if (world.rendersBusy() || world.searching()) return this.#wait(BUSY_RETRY_MS);
    const page = world.nextPage(doc);
    if (page === null) return;
    this.#reading = true;
    void world
      .readPage(doc, page)
      .catch(() => undefined)
      .finally(() => {
        this.#reading = false;
        // Each page goes back through the rules: a render asked for meanwhile comes first.
        if (this.#doc !== null) this.#wait(0);
      });
  }
}
