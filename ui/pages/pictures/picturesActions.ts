// The picture dialogs' state and work: exporting pages through the host's save command, and
// opening a PDF made from pictures as a new unsaved document.
import { saveFile } from "../../document/bridge";
import { openFromFile } from "../../document/documents";
import { createStore } from "../../document/store";
import { notify } from "../../document/toasts";
import type { ExportResult, PictureFormat, SurfaceFactory } from "../export/pageExport";
import type { PictureLayoutOptions } from "./picturesPdf";
import type { Picture } from "./pictureIntake";
import { picturesTexts } from "./picturesTexts";
import { findDoc } from "../../document/documentStore";

export type PicturesDialog = { readonly kind: "export"; readonly docId: string; readonly nonce: number } | { readonly kind: "create"; readonly fromRibbon: boolean; readonly nonce: number };

export const picturesDialogStore = createStore<PicturesDialog | null>(null);
let nonce = 0;

export function openExportDialog(docId: string): void {
  picturesDialogStore.set({ kind: "export", docId, nonce: ++nonce });
}

export function openCreateDialog(fromRibbon = true): void {
  picturesDialogStore.set({ kind: "create", fromRibbon, nonce: ++nonce });
}

export function closePicturesDialog(): void {
  picturesDialogStore.set(null);
}

/** The webview's canvases; each is emptied right after its picture is encoded. */
export const canvasSurface: SurfaceFactory = (width, height) => {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return {
    canvas,
    encode: async (format) => {
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, format === "png" ? "image/png" : "image/jpeg", 0.92));
      if (!blob) throw new Error("NO_IMAGE");
      return new Uint8Array(await blob.arrayBuffer());
    },
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
};

export interface ExportChoice {
  readonly pages: readonly number[];
  readonly format: PictureFormat;
  readonly dpi: number;
}

/** Renders and saves; resolves to the saved name, or null when the save dialog was cancelled. */
export async function exportAndSave(
  docId: string,
  choice: ExportChoice,
  onProgress: (text: string, fraction: number) => void,
  cancelled: () => boolean,
): Promise<string | null> {
  const record = findDoc(docId);
  if (!record) return null;
  const t = picturesTexts();
  const { pdfjs } = await import("../../document/pdfEngine");
  const { exportPages } = await import("../export/pageExport");
  const result: ExportResult = await exportPages({
    doc: record.pdfDoc,
    docName: record.name,
    pages: choice.pages,
    format: choice.format,
    dpi: choice.dpi,
    surface: canvasSurface,
    annotationMode: pdfjs.AnnotationMode.ENABLE_STORAGE,
    cancelled,
    onProgress: (p) => onProgress(t.rendering(p.page, p.index, p.count), (p.index - 1) / p.count),
  });
  if (cancelled()) {
    const error = new Error("Cancelled");
    error.name = "AbortError";
    throw error;
  }
  const path = await saveFile(result.name, result.bytes);
  if (!path) return null;
  const name = path.split(/[\\/]/).pop() || result.name;
  notify(t.savedFile(name));
  return name;
}

export async function createPdfFromPictures(pictures: readonly Picture[], layout: PictureLayoutOptions, fromRibbon: boolean): Promise<void> {
  const t = picturesTexts();
  const { pdfFromPictures, picturesFileName } = await import("./picturesPdf");
  const name = picturesFileName(
    pictures.map((p) => p.name),
    t.severalName,
  );
  const bytes = await pdfFromPictures(pictures, layout, name.replace(/\.pdf$/, ""));
  await openFromFile({ name, arrayBuffer: async () => bytes.slice().buffer });
  if (fromRibbon) notify(t.created(name, pictures.length));
}
