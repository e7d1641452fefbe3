// The Word export: editable text rebuilt from each page's text, or exact layout with every page
// as a picture. Pages are read one at a time; only the text model and finished pictures stay.
import type { EngineDocument } from "../document/pdfEngine";
import { convertTexts } from "./convertTexts";
import { checkAbort, isAbortError, renderPageAreasToImageBlobs, renderPageToImageBlob, type PageProgress } from "./pdfRenderService";
import { DOCX_MIME, writeEditableDocx, writeExactDocx, type PagePicture } from "./word/docxPackage";
import { analysePage } from "./word/pageAnalysis";
import type { AnalysedPage } from "./word/wordModel";
import { buildDocumentModel, pictureId } from "./word/wordLayout";

export interface ExportResult {
  readonly blob: Blob;
  /** Pages without a text layer. */
  readonly emptyPages: number;
  /** Pictures on text pages that the rebuilt text does not carry: patterns, and areas that failed to draw. */
  readonly picturesLeftOut: number;
}

const PICTURE_SCALE = 1.8;

async function pagePicture(doc: EngineDocument, n: number, scale: number, signal?: AbortSignal): Promise<PagePicture> {
  const page = await doc.getPage(n);
  const { width, height } = page.getViewport({ scale: 1 });
  page.cleanup();
  const blob = await renderPageToImageBlob(doc, n, "jpeg", scale, signal);
  return { bytes: new Uint8Array(await blob.arrayBuffer()), width, height };
}

export async function convertPdfToWordStructuredDocx(doc: EngineDocument, onProgress?: PageProgress, signal?: AbortSignal): Promise<ExportResult> {
  const pages: AnalysedPage[] = [];
  const pictures = new Map<number, PagePicture>();
  const areas = new Map<string, PagePicture>();
  let failed = 0;
  for (let n = 1; n <= doc.numPages; n++) {
    checkAbort(signal);
    onProgress?.(n, doc.numPages);
    const page = await doc.getPage(n);
    let analysed: AnalysedPage;
    try {
      analysed = await analysePage(page);
    } finally {
      page.cleanup();
    }
    pages.push(analysed);
    if (analysed.imageOnly) pictures.set(n - 1, await pagePicture(doc, n, PICTURE_SCALE, signal));
    try {
      const drawn = await renderPageAreasToImageBlobs(doc, n, analysed.pictureAreas.map((a) => a.viewRect), PICTURE_SCALE, signal);
      for (const [k, area] of analysed.pictureAreas.entries()) {
        areas.set(pictureId(n - 1, k), { bytes: new Uint8Array(await drawn[k].arrayBuffer()), width: area.right - area.x, height: area.top - area.bottom });
      }
    } catch (error) {
      if (isAbortError(error)) throw error;
      // The text still converts; the note after the export counts the pictures.
      failed += analysed.pictureAreas.length;
    }
    checkAbort(signal);
  }
  const model = buildDocumentModel(pages);
  const bytes = writeEditableDocx(model, pictures, convertTexts().pageLabel, areas);
  return {
    blob: new Blob([bytes as BlobPart], { type: DOCX_MIME }),
    emptyPages: pages.filter((p) => p.runs.length === 0).length,
    picturesLeftOut: failed + pages.reduce((n, p) => n + (p.imageOnly ? 0 : p.pictures), 0),
  };
}

export async function convertPdfToWordVisualDocx(
  doc: EngineDocument,
  onProgress?: PageProgress,
  signal?: AbortSignal,
  scale = PICTURE_SCALE,
): Promise<ExportResult> {
  const pictures: PagePicture[] = [];
  for (let n = 1; n <= doc.numPages; n++) {
    checkAbort(signal);
    onProgress?.(n, doc.numPages);
    pictures.push(await pagePicture(doc, n, scale, signal));
  }
  checkAbort(signal);
  const bytes = writeExactDocx(pictures, convertTexts().pageLabel);
  return { blob: new Blob([bytes as BlobPart], { type: DOCX_MIME }), emptyPages: 0, picturesLeftOut: 0 };
}
