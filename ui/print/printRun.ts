// Direct printing: each sheet side is rendered at the printer's resolution and sent to the
// host as a JPEG made in a worker (raw pixels where the engine cannot make one). Pages go
// through three stages at once: one renders, the one before becomes a JPEG, the one before
// that travels; no more pages than that are ever held.
import * as bridge from "../document/bridge";
import type { PageLayout, PrintSettings } from "../document/bridge";
import type { EngineDocument } from "../document/pdfEngine";
import { canMakeJpegs, makeJpeg, stopMakingJpegs, takePicture } from "./pageJpeg";
import { BLANK, placePage, planRaster, renderRotation, sheetSequence, toGray, usableLayout } from "./printOps";
import { measurePage, renderPart } from "./printRender";
import type { Sizing } from "./printSettings";

export interface DirectPrint {
  readonly doc: EngineDocument;
  readonly docName: string;
  readonly printer: string;
  readonly settings: PrintSettings;
  readonly pages: readonly number[];
  readonly layout: PageLayout;
  readonly sizing: Sizing;
  readonly customScale: number;
  readonly autoRotate: boolean;
  readonly quality: number;
  readonly gray: boolean;
  readonly viewRotation: number;
  readonly annotations: boolean;
}

export interface PrintControl {
  cancelled(): boolean;
  progress(done: number, total: number): void;
}

const WHITE_PIXEL = new Uint8Array([255, 255, 255, 255]);
const BLANK_DEST = { x: 0, y: 0, w: 1, h: 1 };
const STEPS = ["render", "picture", "pixels", "jpeg", "send"] as const;

/** Times a step of a page as a performance measure ("print render", …), for the benchmark. */
async function timed<T>(step: (typeof STEPS)[number], work: () => Promise<T>): Promise<T> {
  const start = performance.now();
  try {
    return await work();
  } finally {
    try {
      performance.measure(`print ${step}`, { start, end: performance.now() });
    } catch {
      // an engine without measures prints all the same
    }
  }
}

/** Whether this engine turns a picture into a JPEG in a worker; tried once per job. */
async function jpegsWork(): Promise<boolean> {
  if (!canMakeJpegs()) return false;
  try {
    await makeJpeg(await createImageBitmap(new ImageData(new Uint8ClampedArray([255, 255, 255, 255]), 1, 1)), false);
    return true;
  } catch {
    return false;
  }
}

/** Answers "done" or "cancelled"; a failure ends the job as cancelled and is thrown on. */
export async function printDirect(p: DirectPrint, control: PrintControl): Promise<"done" | "cancelled"> {
  let jobId: number | null = null;
  // The chain of pages on their way to the host, in page order. Queuing one answers once the
  // page before it has arrived, so the stages never hold more than a page each.
  let sending: Promise<void> = Promise.resolve();
  const queue = (bytes: Promise<Uint8Array>, send: (bytes: Uint8Array) => Promise<void>): Promise<void> => {
    const before = sending;
    sending = Promise.all([bytes, before]).then(([b]) => timed("send", () => send(b)));
    sending.catch(() => undefined);
    return before;
  };
  // The JPEG being made; the worker takes one picture at a time.
  let making: Promise<unknown> = Promise.resolve();
  // Every page of the job is drawn here: one page-sized buffer, not a new one per page.
  const drawing = typeof OffscreenCanvas === "undefined" ? document.createElement("canvas") : new OffscreenCanvas(1, 1);
  try {
    for (const step of STEPS) performance.clearMeasures?.(`print ${step}`);
    const [job, jpegs] = await Promise.all([bridge.printBegin(p.printer, p.docName, p.settings), jpegsWork()]);
    jobId = job.jobId;
    const id = jobId;
    const layout = usableLayout(job.layout) ? job.layout : p.layout;
    const resolution = Math.min(p.quality, layout.dpiX, layout.dpiY);
    const sheets = sheetSequence(p.pages, p.settings.copies, p.settings.collate, p.settings.duplex, job.driverCopies);
    const blank = () => queue(Promise.resolve(WHITE_PIXEL), (white) => bridge.printPage(id, 1, 1, BLANK_DEST, white));
    for (let i = 0; i < sheets.length; i++) {
      if (control.cancelled()) break;
      control.progress(i + 1, sheets.length);
      const pageNumber = sheets[i];
      if (pageNumber === BLANK) {
        await blank();
        continue;
      }
      const size = await measurePage(p.doc, pageNumber, p.viewRotation);
      const placement = placePage(layout, size.width, size.height, p.sizing, p.customScale, p.autoRotate);
      const plan = planRaster(layout, placement, resolution);
      if (!plan) {
        // Nothing of this page lands on paper: its sheet stays blank.
        await blank();
        continue;
      }
      const rotation = renderRotation(size.rotation, p.viewRotation, placement.rotate);
      const canvas = await timed("render", () => renderPart(p.doc, pageNumber, plan, rotation, p.annotations, control, drawing));
      if (!canvas) break;
      const { width, height, dest } = plan;
      if (jpegs) {
        // Once the picture is taken the canvas is free for the next page.
        const picture = await timed("picture", () => takePicture(canvas));
        await making;
        const jpeg = timed("jpeg", () => makeJpeg(picture, p.gray));
        making = jpeg.catch(() => undefined);
        await queue(jpeg, (bytes) => bridge.printPage(id, width, height, dest, bytes, "jpeg"));
      } else {
        const pixels = await timed("pixels", async () => canvas.getContext("2d")!.getImageData(0, 0, width, height).data);
        if (p.gray) toGray(pixels);
        const rgba = new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
        await queue(Promise.resolve(rgba), (bytes) => bridge.printPage(id, width, height, dest, bytes));
      }
    }
    await sending;
    const cancelled = control.cancelled();
    jobId = null;
    await bridge.printEnd(id, cancelled);
    return cancelled ? "cancelled" : "done";
  } catch (e) {
    // Whatever was still travelling settles before the job is withdrawn.
    await sending.catch(() => undefined);
    if (jobId !== null) await bridge.printEnd(jobId, true).catch(() => undefined);
    throw e;
  } finally {
    drawing.width = drawing.height = 0;
    stopMakingJpegs();
  }
}
