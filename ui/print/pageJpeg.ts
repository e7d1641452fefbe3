// The page's side of making JPEGs: the rendered canvas is copied into a bitmap, handed to a
// worker, and the canvas is free for the next page at once. Where the engine lacks workers,
// bitmaps or offscreen canvases, pages travel as pixels instead.
export interface JpegRequest {
  readonly id: number;
  readonly bitmap: ImageBitmap;
  readonly gray: boolean;
  readonly quality: number;
}

export type JpegReply = { readonly id: number; readonly jpeg: Uint8Array } | { readonly id: number; readonly error: string };

/** Close to what the eye sees on paper at printer resolution, at a small part of the bytes. */
export const JPEG_QUALITY = 0.95;

let worker: Worker | null = null;
let lastId = 0;
const waiting = new Map<number, (reply: JpegReply) => void>();

export function canMakeJpegs(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap === "function";
}

function start(): Worker {
  if (worker) return worker;
  const w = new Worker(new URL("./pageJpegWorker.ts", import.meta.url), { type: "module", name: "print-pages" });
  const lost = () => {
    w.terminate();
    if (worker === w) worker = null;
    for (const [id, done] of waiting) done({ id, error: "JPEG_WORKER_FAILED" });
    waiting.clear();
  };
  w.onmessage = (event: MessageEvent<JpegReply>) => {
    waiting.get(event.data.id)?.(event.data);
    waiting.delete(event.data.id);
  };
  w.onerror = lost;
  w.onmessageerror = lost;
  worker = w;
  return w;
}

/**
 * The canvas's pixels to hand to `makeJpeg`; the canvas is free for the next page after. An
 * offscreen canvas hands its buffer over as it is, without a copy, and starts a blank one.
 */
export async function takePicture(canvas: HTMLCanvasElement | OffscreenCanvas): Promise<ImageBitmap> {
  return canvas instanceof HTMLCanvasElement ? createImageBitmap(canvas) : canvas.transferToImageBitmap();
}

/** The JPEG of a picture, greyed first when asked; the bitmap is handed over and closed. */
export async function makeJpeg(bitmap: ImageBitmap, gray: boolean): Promise<Uint8Array> {
  const w = start();
  const id = ++lastId;
  const reply = await new Promise<JpegReply>((resolve) => {
    waiting.set(id, resolve);
    w.postMessage({ id, bitmap, gray, quality: JPEG_QUALITY } satisfies JpegRequest, [bitmap]);
  });
  if ("error" in reply) throw new Error(reply.error);
  return reply.jpeg;
}

/** Ends the worker when a job is over; the next job starts another. */
export function stopMakingJpegs(): void {
  worker?.terminate();
  worker = null;
  for (const [id, done] of waiting) done({ id, error: "JPEG_WORKER_STOPPED" });
  waiting.clear();
}
