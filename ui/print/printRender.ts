// Rasterizes a part of a page for the printer or the preview.
import type { EngineDocument } from "../document/pdfEngine";
import type { RasterPlan } from "./printOps";

const engine = () => import("../document/pdfEngine").then((m) => m.pdfjs);

/** Settles in a task of its own, so that the page can draw a frame before it. */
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

/** A page's size in points at its displayed rotation, and its own rotation. */
export async function measurePage(doc: EngineDocument, pageNumber: number, viewRotation: number) {
  const page = await doc.getPage(pageNumber);
  const own = page.rotate;
  const viewport = page.getViewport({ scale: 1, rotation: (own + viewRotation) % 360 });
  return { width: viewport.width, height: viewport.height, rotation: own };
}

/**
 * Renders the plan's part of the page, turned by `rotation` (absolute), on white. The canvas
 * is the caller's to release (width 0) once its pixels are read.
 */
export async function renderPart(
  doc: EngineDocument,
  pageNumber: number,
  plan: RasterPlan,
  rotation: number,
  withAnnotations: boolean,
  signal?: { cancelled(): boolean },
): Promise<HTMLCanvasElement | null> {
  const [page, pdfjs] = await Promise.all([doc.getPage(pageNumber), engine()]);
  const viewport = page.getViewport({ scale: plan.k, rotation });
  const canvas = document.createElement("canvas");
  canvas.width = plan.width;
  canvas.height = plan.height;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("NO_CANVAS");
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, plan.width, plan.height);
  const task = page.render({
    canvas,
    canvasContext: ctx,
    viewport,
    transform: [1, 0, 0, 1, -plan.cropX, -plan.cropY],
    intent: "print",
    background: "#ffffff",
    annotationMode: withAnnotations ? pdfjs.AnnotationMode.ENABLE_STORAGE : pdfjs.AnnotationMode.DISABLE,
  });
  // The engine chains the slices of a print render without leaving the task, which would hold
  // every frame for the whole page at printer resolution; each slice waits for a task here.
  task.onContinue = (resume: () => void) => void nextTask().then(resume);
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
