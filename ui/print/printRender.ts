// Rasterizes a part of a page for the printer or the preview.
import type { EngineDocument } from "../document/pdfEngine";
import type { RasterPlan } from "./printOps";

const engine = () => import("../document/pdfEngine").then((m) => m.pdfjs);

/** Settles in a task of its own. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** How long the page's thread may work before it lets a frame be drawn. */
const WORK_BETWEEN_FRAMES_MS = 30;

/**
 * Paces a long render: a slice goes on in the next task until it has worked for a while, then
 * after the next frame. Tasks alone may run back to back without the engine drawing a frame in
 * between; a window that draws no frames (hidden) is waited for no longer than a moment.
 */
export function framePacer(): (resume: () => void) => void {
  let since = performance.now();
  return (resume) => {
    if (performance.now() - since < WORK_BETWEEN_FRAMES_MS) {
      void nextTask().then(resume);
      return;
    }
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      // After the frame's callbacks, so that the frame itself is drawn first.
      void nextTask().then(() => {
        since = performance.now();
        resume();
      });
    };
    requestAnimationFrame(go);
    setTimeout(go, 100);
  };
}

/** A page's size in points at its displayed rotation, and its own rotation. */
export async function measurePage(doc: EngineDocument, pageNumber: number, viewRotation: number) {
  const page = await doc.getPage(pageNumber);
  const own = page.rotate;
  const viewport = page.getViewport({ scale: 1, rotation: (own + viewRotation) % 360 });
  return { width: viewport.width, height: viewport.height, rotation: own };
}

/**
 * Renders the plan's part of the page, turned by `rotation` (absolute), on white, into `into`
 * when given (a job draws every page on one canvas instead of taking a new one each time). The
 * canvas is the caller's to release (width 0) once its pixels are read.
 */
export async function renderPart<C extends HTMLCanvasElement | OffscreenCanvas = HTMLCanvasElement>(
  doc: EngineDocument,
  pageNumber: number,
  plan: RasterPlan,
  rotation: number,
  withAnnotations: boolean,
  signal?: { cancelled(): boolean },
  into?: C,
): Promise<C | null> {
  const [page, pdfjs] = await Promise.all([doc.getPage(pageNumber), engine()]);
  const viewport = page.getViewport({ scale: plan.k, rotation });
  const canvas = into ?? (document.createElement("canvas") as C);
  canvas.width = plan.width;
  canvas.height = plan.height;
  const ctx = canvas.getContext("2d", { willReadFrequently: true }) as CanvasRenderingContext2D | null;
  if (!ctx) throw new Error("NO_CANVAS");
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, plan.width, plan.height);
  const task = page.render({
    // The engine takes an offscreen canvas through its context alone.
    canvas: canvas instanceof HTMLCanvasElement ? canvas : null,
    canvasContext: ctx,
    viewport,
    transform: [1, 0, 0, 1, -plan.cropX, -plan.cropY],
    intent: "print",
    background: "#ffffff",
    annotationMode: withAnnotations ? pdfjs.AnnotationMode.ENABLE_STORAGE : pdfjs.AnnotationMode.DISABLE,
  });
  // The engine chains the slices of a print render without leaving the task, which would hold
  // every frame for the whole page at printer resolution.
  task.onContinue = framePacer();
  try {
    await task.promise;
  } finally {
    page.cleanup();
  }
  if (signal?.cancelled()) {
    canvas.width = 0;
    return null;
  }
  return canvas;
}
