// Draws one page box: the bitmap (off screen, swapped in when complete), the text layer and the
// form-and-link layer. One running render per page; any change of inputs cancels it.
import { markStartup } from "../document/startupMarks";
import { TEXT_LAYER_EVENT } from "./pageEvents";
import type { PDFPageProxy, PageViewport } from "pdfjs-dist";
import type { EngineDocument } from "../document/pdfEngine";
import { bitmapSize } from "./bitmapSize";
import { fillTextLayer } from "./textLayer";
import { PX_PER_POINT } from "./layout";
import { pageRenderQueue } from "./renderQueue";

export type OptionalContentConfig = Awaited<ReturnType<EngineDocument["getOptionalContentConfig"]>>;

export interface RenderInputs {
  readonly doc: EngineDocument;
  readonly page: number;
  readonly scale: number;
  readonly rotation: number;
  readonly optionalContent?: Promise<OptionalContentConfig>;
  readonly linkService: unknown;
}

export interface PageElements {
  readonly bitmapHost: HTMLElement;
  readonly textLayer: HTMLElement;
  readonly formLayer: HTMLElement;
}

export { TEXT_LAYER_EVENT };

export const ANNOTATION_LAYER_WARNING = "Nivra PDF Reader: annotation layer failed";

type TextContent = Awaited<ReturnType<PDFPageProxy["getTextContent"]>>;

// Text content per document and page; small, but kept bounded for long documents.
const textCache = new WeakMap<EngineDocument, Map<number, Promise<TextContent>>>();
const TEXT_CACHE_PAGES = 64;

function textContentOf(doc: EngineDocument, page: PDFPageProxy): Promise<TextContent> {
  let pages = textCache.get(doc);
  if (!pages) textCache.set(doc, (pages = new Map()));
  let entry = pages.get(page.pageNumber);
  if (entry) {
    pages.delete(page.pageNumber);
  } else {
    entry = page.getTextContent();
    entry.catch(() => pages!.delete(page.pageNumber));
  }
  pages.set(page.pageNumber, entry);
  if (pages.size > TEXT_CACHE_PAGES) pages.delete(pages.keys().next().value!);
  return entry;
}

// The engine stays out of the start-up bundle; a shown page means it is loaded already.
const engine = () => import("../document/pdfEngine").then((m) => m.pdfjs);

export function pageViewport(page: PDFPageProxy, scale: number, rotation: number): PageViewport {
  return page.getViewport({ scale: scale * PX_PER_POINT, rotation: (page.rotate + rotation) % 360 });
}

export class PageRenderer {
  #generation = 0;
  #task: ReturnType<PDFPageProxy["render"]> | null = null;
  #page: PDFPageProxy | null = null;
  #leaveQueue: (() => void) | null = null;

  constructor(private readonly elements: PageElements) {}

  /** Shows the page for `inputs`, or releases everything when null (the page left the render zone). */
  update(inputs: RenderInputs | null): void {
    const generation = ++this.#generation;
    this.#stop();
    if (!inputs) {
      this.#release();
      return;
    }
    this.#leaveQueue = pageRenderQueue.enqueue({
      distance: () => this.#distanceFromView(),
      run: () => this.#render(inputs, generation),
      inView: () => this.#inView(),
    });
  }

  #inView(): boolean {
    const rect = this.elements.bitmapHost.getBoundingClientRect();
    return rect.bottom > 0 && rect.top < globalThis.innerHeight && rect.right > 0 && rect.left < globalThis.innerWidth;
  }

  /** How far the page's middle is from the middle of the window, in pixels. */
  #distanceFromView(): number {
    const rect = this.elements.bitmapHost.getBoundingClientRect();
    return Math.abs(rect.top + rect.height / 2 - globalThis.innerHeight / 2);
  }

  destroy(): void {
    this.#generation++;
    this.#stop();
    this.#release();
  }

  #stop(): void {
    this.#leaveQueue?.();
    this.#leaveQueue = null;
    this.#task?.cancel();
    this.#task = null;
  }

  #release(): void {
    const { bitmapHost, textLayer, formLayer } = this.elements;
    for (const canvas of bitmapHost.querySelectorAll("canvas")) {
      canvas.width = 0;
      canvas.height = 0;
    }
    textLayer.replaceChildren();
    formLayer.replaceChildren();
    formLayer.hidden = true;
    const page = this.#page;
    this.#page = null;
    // Frees fonts and images once no render of the page runs (the engine refuses otherwise).
    if (page) {
      setTimeout(() => {
        try {
          page.cleanup();
        } catch {
          // The document may be gone already.
        }
      }, 0);
    }
  }

  #current(generation: number): boolean {
    return generation === this.#generation;
  }

  async #render(inputs: RenderInputs, generation: number): Promise<void> {
    let page: PDFPageProxy;
    let pdfjs: Awaited<ReturnType<typeof engine>>;
    try {
      [page, pdfjs] = await Promise.all([inputs.doc.getPage(inputs.page), engine()]);
    } catch {
      return;
    }
    if (!this.#current(generation)) return;
    this.#page = page;
    const viewport = pageViewport(page, inputs.scale, inputs.rotation);
    const size = bitmapSize(viewport.width, viewport.height, globalThis.devicePixelRatio || 1);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    markStartup("page-view");
    const annotationCanvasMap = new Map<string, HTMLCanvasElement>();
    const identity = size.scaleX === 1 && size.scaleY === 1;
    const task = page.render({
      canvas,
      viewport,
      transform: identity ? undefined : [size.scaleX, 0, 0, size.scaleY, 0, 0],
      annotationMode: pdfjs.AnnotationMode.ENABLE_FORMS,
      annotationCanvasMap,
      optionalContentConfigPromise: inputs.optionalContent,
    });
    this.#task = task;
    // The text layer follows the bitmap: fetched beside it, the text takes turns with the
    // drawing in the engine's worker and the page shows later.
    try {
      await task.promise;
    } catch {
      // Cancelled or failed: the page keeps what it showed; a failed drawing may still have text.
      canvas.width = 0;
      canvas.height = 0;
      if (this.#current(generation)) void this.#buildText(inputs.doc, page, viewport, generation);
      return;
    } finally {
      if (this.#task === task) this.#task = null;
    }
    if (!this.#current(generation)) {
      canvas.width = 0;
      canvas.height = 0;
      return;
    }
    this.#swapIn(canvas);
    void this.#buildText(inputs.doc, page, viewport, generation);
    // The queue's slot is free once the bitmap is in: a page jumped to meanwhile never waits for
    // another page's text. Forms follow on their own.
    void this.#buildForms(pdfjs, inputs, page, viewport, annotationCanvasMap, generation);
  }

  #swapIn(canvas: HTMLCanvasElement): void {
    const { bitmapHost } = this.elements;
    canvas.className = "nv-bitmap";
    markStartup("first-page");
    const old = bitmapHost.querySelectorAll("canvas");
    bitmapHost.append(canvas);
    for (const c of old) {
      c.width = 0;
      c.height = 0;
      c.remove();
    }
  }

  async #buildText(doc: EngineDocument, page: PDFPageProxy, viewport: PageViewport, generation: number) {
    try {
      const content = await textContentOf(doc, page);
      if (!this.#current(generation)) return;
      const done = fillTextLayer(this.elements.textLayer, content.items, viewport, () => !this.#current(generation));
      if (done) {
        this.elements.textLayer.dispatchEvent(
          new CustomEvent(TEXT_LAYER_EVENT, { bubbles: true, detail: { page: page.pageNumber } }),
        );
      }
    } catch {
      // A page without text layer stays selectable as nothing.
    }
  }

  async #buildForms(
    pdfjs: Awaited<ReturnType<typeof engine>>,
    inputs: RenderInputs,
    page: PDFPageProxy,
    viewport: PageViewport,
    annotationCanvasMap: Map<string, HTMLCanvasElement>,
    generation: number,
  ): Promise<void> {
    const { formLayer } = this.elements;
    try {
      const all = await page.getAnnotations({ intent: "display" });
      if (!this.#current(generation)) return;
      const annotations = all.filter((a: { subtype?: string }) => a.subtype === "Link" || a.subtype === "Widget");
      if (annotations.length === 0) {
        formLayer.replaceChildren();
        formLayer.hidden = true;
        return;
      }
      const div = document.createElement("div");
      div.className = "annotationLayer";
      const layerViewport = viewport.clone({ dontFlip: true });
      const layer = new pdfjs.AnnotationLayer({
        div,
        page,
        viewport: layerViewport,
        annotationCanvasMap,
        linkService: inputs.linkService,
        annotationStorage: inputs.doc.annotationStorage,
        accessibilityManager: null,
        annotationEditorUIManager: null,
        structTreeLayer: null,
        commentManager: null,
      });
      await layer.render({
        div,
        page,
        viewport: layerViewport,
        annotations,
        linkService: inputs.linkService as never,
        annotationStorage: inputs.doc.annotationStorage,
        annotationCanvasMap,
        renderForms: true,
        enableScripting: false,
        hasJSActions: false,
        fieldObjects: null,
      });
      if (!this.#current(generation)) return;
      formLayer.replaceChildren(div);
      formLayer.hidden = false;
    } catch (error) {
      if (!this.#current(generation)) return;
      console.warn(ANNOTATION_LAYER_WARNING, error);
      formLayer.replaceChildren();
      formLayer.hidden = true;
    }
  }
}
