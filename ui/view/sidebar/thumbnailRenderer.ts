// Draws one page thumbnail. Renders wait in the page view's queue behind every page of the view,
// a leaving thumbnail cancels its render, and a finished bitmap stays until it is among the
// least recently drawn of many.
import type { PDFPageProxy } from "pdfjs-dist";
import type { EngineDocument } from "../../document/pdfEngine";
import type { OptionalContentConfig } from "../pageRenderer";
import { pageRenderQueue } from "../renderQueue";

export interface ThumbnailInputs {
  readonly doc: EngineDocument;
  readonly page: number;
  /** CSS pixels per point. */
  readonly scale: number;
  readonly rotation: number;
  readonly optionalContent: Promise<OptionalContentConfig>;
}

const engine = () => import("../../document/pdfEngine").then((m) => m.pdfjs);

/** How many drawn thumbnails keep their bitmaps; the list shows far fewer at a time. */
export const KEPT_THUMBNAILS = 80;
const drawnOrder = new Set<ThumbnailRenderer>();

function remember(renderer: ThumbnailRenderer): void {
  drawnOrder.delete(renderer);
  drawnOrder.add(renderer);
  for (const old of drawnOrder) {
    if (drawnOrder.size <= KEPT_THUMBNAILS) break;
    if (old.isWanted()) continue;
    old.release();
  }
}

export class ThumbnailRenderer {
  #generation = 0;
  #task: ReturnType<PDFPageProxy["render"]> | null = null;
  #leaveQueue: (() => void) | null = null;

  #wanted = false;

  constructor(
    private readonly host: HTMLElement,
    private readonly distance: () => number,
    private readonly onDrawn: () => void,
    private readonly onReleased: () => void = () => undefined,
  ) {}

  /** Near the visible part of the list. */
  isWanted(): boolean {
    return this.#wanted;
  }

  /** Renders for `inputs`; null stops a running render and keeps what is shown. */
  update(inputs: ThumbnailInputs | null): void {
    const generation = ++this.#generation;
    this.#stop();
    this.#wanted = inputs !== null;
    if (!inputs) return;
    this.#leaveQueue = pageRenderQueue.enqueue({
      distance: () => this.distance(),
      run: () => this.#render(inputs, generation),
      background: true,
    });
  }

  destroy(): void {
    this.#generation++;
    this.#stop();
    this.#clear();
  }

  /** Gives the bitmap back; the thumbnail is drawn again when it comes near. */
  release(): void {
    this.#clear();
    this.onReleased();
  }

  #clear(): void {
    drawnOrder.delete(this);
    for (const canvas of this.host.querySelectorAll("canvas")) {
      canvas.width = 0;
      canvas.height = 0;
      canvas.remove();
    }
  }

  #stop(): void {
    this.#leaveQueue?.();
    this.#leaveQueue = null;
    this.#task?.cancel();
    this.#task = null;
  }

  async #render(inputs: ThumbnailInputs, generation: number): Promise<void> {
    let page: PDFPageProxy;
    let pdfjs: Awaited<ReturnType<typeof engine>>;
    try {
      [page, pdfjs] = await Promise.all([inputs.doc.getPage(inputs.page), engine()]);
    } catch {
      return;
    }
    if (generation !== this.#generation) return;
    const dpr = globalThis.devicePixelRatio || 1;
    const viewport = page.getViewport({ scale: inputs.scale * dpr, rotation: (page.rotate + inputs.rotation) % 360 });
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(viewport.width));
    canvas.height = Math.max(1, Math.round(viewport.height));
    const task = page.render({
      canvas,
      viewport,
      // Form fields drawn into the bitmap with the values the user typed.
      annotationMode: pdfjs.AnnotationMode.ENABLE_STORAGE,
      optionalContentConfigPromise: inputs.optionalContent,
    });
    this.#task = task;
    try {
      await task.promise;
    } catch {
      canvas.width = 0;
      canvas.height = 0;
      return;
    } finally {
      if (this.#task === task) this.#task = null;
    }
    if (generation !== this.#generation) {
      canvas.width = 0;
      canvas.height = 0;
      return;
    }
    for (const old of this.host.querySelectorAll("canvas")) {
      old.width = 0;
      old.height = 0;
      old.remove();
    }
    this.host.append(canvas);
    remember(this);
    this.onDrawn();
  }
}

/** The thumbnail box of a page: at most 150 pixels wide and 195 high. */
export function thumbnailBox(size: { width: number; height: number }, rotation: number) {
  const [w, h] = rotation % 180 === 0 ? [size.width, size.height] : [size.height, size.width];
  const scale = Math.min(150 / w, 195 / h);
  return { width: Math.round(w * scale), height: Math.round(h * scale), scale };
}
