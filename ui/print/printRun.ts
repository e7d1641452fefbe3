// Direct printing: each sheet side is rendered at the printer's resolution and sent to the
// host, one at a time, so that only one page image is ever held.
import * as bridge from "../document/bridge";
import type { PageLayout, PrintSettings } from "../document/bridge";
import type { EngineDocument } from "../document/pdfEngine";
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

/** Answers "done" or "cancelled"; a failure ends the job as cancelled and is thrown on. */
export async function printDirect(p: DirectPrint, control: PrintControl): Promise<"done" | "cancelled"> {
  let jobId: number | null = null;
  try {
    const job = await bridge.printBegin(p.printer, p.docName, p.settings);
    jobId = job.jobId;
    const layout = usableLayout(job.layout) ? job.layout : p.layout;
    const resolution = Math.min(p.quality, layout.dpiX, layout.dpiY);
    const sheets = sheetSequence(p.pages, p.settings.copies, p.settings.collate, p.settings.duplex, job.driverCopies);
    for (let i = 0; i < sheets.length; i++) {
      if (control.cancelled()) break;
      control.progress(i + 1, sheets.length);
      const pageNumber = sheets[i];
      if (pageNumber === BLANK) {
        await bridge.printPage(jobId, 1, 1, { x: 0, y: 0, w: 1, h: 1 }, WHITE_PIXEL);
        continue;
      }
      const size = await measurePage(p.doc, pageNumber, p.viewRotation);
      const placement = placePage(layout, size.width, size.height, p.sizing, p.customScale, p.autoRotate);
      const plan = planRaster(layout, placement, resolution);
      if (!plan) {
        // Nothing of this page lands on paper: its sheet stays blank.
        await bridge.printPage(jobId, 1, 1, { x: 0, y: 0, w: 1, h: 1 }, WHITE_PIXEL);
        continue;
      }
      const rotation = renderRotation(size.rotation, p.viewRotation, placement.rotate);
      const canvas = await renderPart(p.doc, pageNumber, plan, rotation, p.annotations, control);
      if (!canvas) break;
      const pixels = canvas.getContext("2d")!.getImageData(0, 0, plan.width, plan.height).data;
      canvas.width = 0;
      if (p.gray) toGray(pixels);
      await bridge.printPage(jobId, plan.width, plan.height, plan.dest, new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength));
    }
    const cancelled = control.cancelled();
    const id = jobId;
    jobId = null;
    await bridge.printEnd(id, cancelled);
    return cancelled ? "cancelled" : "done";
  } catch (e) {
    if (jobId !== null) await bridge.printEnd(jobId, true).catch(() => undefined);
    throw e;
  }
}
