// The PowerPoint export: every page a slide showing its picture. The slide shape comes from the
// first page; other pages keep their own shape, centred on the slide. pptxgenjs is loaded only here.
import type { EngineDocument } from "../document/pdfEngine";
import { checkAbort, renderPageToImageBlob, type PageProgress } from "./pdfRenderService";

export const PPTX_MIME = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// PowerPoint takes slide sides from 1 to 56 inches.
const MIN_SIDE = 1;
const MAX_SIDE = 56;
const clampSide = (inches: number) => Math.min(MAX_SIDE, Math.max(MIN_SIDE, inches));

/** Slide size in inches: 10 inches on the first page's longer side. */
export function slideSize(width: number, height: number): { width: number; height: number } {
  const landscape = width >= height;
  const w = landscape ? 10 : (10 * width) / height;
  const h = landscape ? (10 * height) / width : 10;
  return { width: clampSide(w), height: clampSide(h) };
}

/** The largest box of the page's shape that fits the slide, centred on it (inches). */
export function fitOnSlide(slide: { width: number; height: number }, page: { width: number; height: number }) {
  const scale = Math.min(slide.width / page.width, slide.height / page.height);
  const w = page.width * scale;
  const h = page.height * scale;
  return { x: (slide.width - w) / 2, y: (slide.height - h) / 2, w, h };
}

async function dataUrl(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${blob.type};base64,${btoa(binary)}`;
}

export async function convertPdfToPptx(doc: EngineDocument, onProgress?: PageProgress, signal?: AbortSignal): Promise<Blob> {
  checkAbort(signal);
  const { default: PptxGenJS } = await import("pptxgenjs");
  const deck = new PptxGenJS();
  let slide: { width: number; height: number } | undefined;
  for (let n = 1; n <= doc.numPages; n++) {
    checkAbort(signal);
    onProgress?.(n, doc.numPages);
    const page = await doc.getPage(n);
    const size = page.getViewport({ scale: 1 });
    page.cleanup();
    if (!slide) {
      slide = slideSize(size.width, size.height);
      deck.defineLayout({ name: "CUSTOM", width: slide.width, height: slide.height });
      deck.layout = "CUSTOM";
    }
    const picture = await renderPageToImageBlob(doc, n, "jpeg", 1.8, signal);
    deck.addSlide().addImage({ data: await dataUrl(picture), ...fitOnSlide(slide, size) });
  }
  checkAbort(signal);
  const bytes = (await deck.write({ outputType: "uint8array" })) as Uint8Array;
  return new Blob([bytes as BlobPart], { type: PPTX_MIME });
}
