// Pages as pictures: each page rendered, encoded and released before the next, and several
// pictures packed into one ZIP archive that is built as they come, so only the archive grows.
import { Zip, ZipPassThrough } from "fflate";
import type { EngineDocument } from "../../document/pdfEngine";

export type PictureFormat = "png" | "jpg";

export const MAX_SIDE = 14000;
// A plain ZIP counts entries in 16 bits and offsets and sizes in 32.
export const ZIP_MAX_ENTRIES = 65535;
export const ZIP_MAX_BYTES = 0xffffffff;

/** The render scale: the resolution, reduced so the longer side stays within 14,000 pixels. */
export function exportScale(dpi: number, widthPt: number, heightPt: number): number {
  return Math.min(dpi / 72, MAX_SIDE / Math.max(widthPt, heightPt));
}

export function pixelSize(scale: number, widthPt: number, heightPt: number): { width: number; height: number } {
  return { width: Math.max(1, Math.round(widthPt * scale)), height: Math.max(1, Math.round(heightPt * scale)) };
}

/** "{name}-{page}.{ext}", the page padded to the digits of the page count, with no path characters. */
export function pictureName(docName: string, page: number, pageCount: number, format: PictureFormat): string {
  const base = safeName(docName.replace(/\.pdf$/i, ""));
  return `${base}-${String(page).padStart(String(pageCount).length, "0")}.${format}`;
}

export function archiveName(docName: string): string {
  return `${safeName(docName.replace(/\.pdf$/i, ""))}-images.zip`;
}

/** An entry name that cannot climb out of or into folders when unpacked. */
export function safeName(name: string): string {
  const cleaned = name.replace(/[/\\]/g, "_").replace(/\.\.+/g, ".").replace(/^\.+/, "");
  return cleaned === "" ? "document" : cleaned;
}

export interface Surface {
  readonly canvas: unknown;
  encode(format: PictureFormat): Promise<Uint8Array>;
  release(): void;
}

/** Where pages are drawn: the webview's canvases, or a test's. */
export type SurfaceFactory = (width: number, height: number) => Surface;

export interface ExportProgress {
  readonly page: number;
  readonly index: number;
  readonly count: number;
}

export interface ExportRequest {
  readonly doc: EngineDocument;
  readonly docName: string;
  readonly pages: readonly number[];
  readonly format: PictureFormat;
  readonly dpi: number;
  readonly surface: SurfaceFactory;
  readonly onProgress?: (progress: ExportProgress) => void;
  readonly cancelled?: () => boolean;
  /** The engine's print-intent annotation mode (form values and the file's annotations). */
  readonly annotationMode?: number;
}

function abortError(): Error {
  const error = new Error("Cancelled");
  error.name = "AbortError";
  return error;
}

async function renderPicture(request: ExportRequest, pageNumber: number): Promise<Uint8Array> {
  const page = await request.doc.getPage(pageNumber);
  try {
    const base = page.getViewport({ scale: 1 });
    const scale = exportScale(request.dpi, base.width, base.height);
    const size = pixelSize(scale, base.width, base.height);
    const surface = request.surface(size.width, size.height);
    try {
      const viewport = page.getViewport({ scale: size.width / base.width });
      const context = (surface.canvas as HTMLCanvasElement).getContext("2d")!;
      if (request.format === "jpg") {
        context.fillStyle = "#ffffff";
        context.fillRect(0, 0, size.width, size.height);
      }
      await page.render({
        canvas: null,
        canvasContext: context,
        viewport,
        intent: "print",
        ...(request.annotationMode !== undefined ? { annotationMode: request.annotationMode } : {}),
      } as unknown as Parameters<typeof page.render>[0]).promise;
      return await surface.encode(request.format);
    } finally {
      surface.release();
    }
  } finally {
    page.cleanup();
  }
}

export interface ExportResult {
  readonly name: string;
  readonly bytes: Uint8Array;
}

/** One page gives its picture; several give a ZIP archive of them, in page order. */
export async function exportPages(request: ExportRequest): Promise<ExportResult> {
  const { pages, docName, format } = request;
  const count = request.doc.numPages;
  const step = async (index: number) => {
    if (request.cancelled?.()) throw abortError();
    request.onProgress?.({ page: pages[index], index: index + 1, count: pages.length });
    return renderPicture(request, pages[index]);
  };
  if (pages.length === 1) {
    const bytes = await step(0);
    if (request.cancelled?.()) throw abortError();
    return { name: pictureName(docName, pages[0], count, format), bytes };
  }
  if (pages.length > ZIP_MAX_ENTRIES) throw new Error("ZIP_TOO_LARGE");
  const chunks: Uint8Array[] = [];
  let size = 0;
  let failure: Error | null = null;
  const zip = new Zip((error, chunk) => {
    if (error) failure = error;
    else {
      chunks.push(chunk);
      size += chunk.length;
    }
  });
  for (let i = 0; i < pages.length; i++) {
    const bytes = await step(i);
    // Offsets past 4 GiB need ZIP64, which this archive does not write.
    if (size + bytes.length + 30 + 256 > ZIP_MAX_BYTES) throw new Error("ZIP_TOO_LARGE");
    const entry = new ZipPassThrough(pictureName(docName, pages[i], count, format));
    zip.add(entry);
    entry.push(bytes, true);
    if (failure) throw failure;
  }
  if (request.cancelled?.()) throw abortError();
  zip.end();
  if (failure) throw failure;
  if (size > ZIP_MAX_BYTES) throw new Error("ZIP_TOO_LARGE");
  const archive = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    archive.set(chunk, at);
    at += chunk.length;
  }
  chunks.length = 0;
  return { name: archiveName(docName), bytes: archive };
}
