// Runs one conversion for the Convert page: loads the converter of the chosen format on first
// use, reports progress in the page's words, and says what the result leaves out.
import type { EngineDocument } from "../document/pdfEngine";
import { texts } from "../i18n";
import { convertTexts } from "./convertTexts";
import type { ConvertChoice, ConvertFormat } from "./convertStore";

export interface Progress {
  readonly text: string;
  readonly percent: number;
}

export interface ConvertOutcome {
  readonly blob: Blob;
  readonly fileName: string;
  /** Things the user should know about the result, such as pages without text. */
  readonly notes: readonly string[];
}

/** The document name without ".pdf", a point and the format's extension. */
export function outputName(docName: string, format: ConvertFormat): string {
  return `${docName.replace(/\.pdf$/i, "")}.${format}`;
}

/** Notes on a result: most pages without text, or pictures the rebuilt text left out. */
export function exportNotes(pageCount: number, emptyPages: number, picturesLeftOut = 0): string[] {
  const t = convertTexts();
  const notes: string[] = [];
  // Half the pages without text leaves a file that is mostly markers.
  if (emptyPages > 0 && emptyPages * 2 >= pageCount) notes.push(t.nearlyEmpty(emptyPages, pageCount));
  if (picturesLeftOut > 0) notes.push(t.picturesLeftOut(picturesLeftOut));
  return notes;
}

export async function runConversion(
  doc: EngineDocument,
  docName: string,
  choice: ConvertChoice,
  signal: AbortSignal,
  onProgress: (progress: Progress) => void,
): Promise<ConvertOutcome> {
  const t = texts().convert;
  const render = await import("./pdfRenderService");
  const pages = (label: (n: number, total: number) => string, hi = 95) => (n: number, total: number) =>
    onProgress({ text: label(n, total), percent: render.progressPercent(n, total, 5, hi) });
  const fileName = outputName(docName, choice.format);
  switch (choice.format) {
    case "docx": {
      const word = await import("./wordExportService");
      const run = choice.wordMode === "exact" ? word.convertPdfToWordVisualDocx : word.convertPdfToWordStructuredDocx;
      const result = await run(doc, pages(t.wordPage), signal);
      return { blob: result.blob, fileName, notes: exportNotes(doc.numPages, 0, result.picturesLeftOut) };
    }
    case "pptx": {
      const { convertPdfToPptx } = await import("./powerpointExportService");
      return { blob: await convertPdfToPptx(doc, pages(t.slide), signal), fileName, notes: [] };
    }
    case "xlsx": {
      const { csv, emptyPages } = await render.extractTablesToCsv(doc, pages(t.tablePage, 85), signal);
      onProgress({ text: t.workbook, percent: 90 });
      const { csvToXlsxBlob } = await import("./spreadsheetService");
      const blob = await csvToXlsxBlob(csv);
      render.checkAbort(signal);
      return { blob, fileName, notes: exportNotes(doc.numPages, emptyPages) };
    }
    case "txt": {
      const { text, emptyPages } = await render.extractAllText(doc, pages(t.textPage), signal);
      return { blob: render.textFileBlob(text), fileName, notes: exportNotes(doc.numPages, emptyPages) };
    }
  }
}
