// The webview's side of applying redaction: the engine, canvases for the pictures, and a decoder
// to check the pictures left on the pages.
import type { RedactDeps } from "./redactPictures";

export async function browserRedactDeps(): Promise<RedactDeps> {
  const { loadEngineDocument, pdfjs } = await import("../../document/pdfEngine");
  return {
    loadEngine: (bytes) => loadEngineDocument(bytes),
    surface: (width, height) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      return {
        canvas,
        encodeJpeg: async (quality) => {
          const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", quality));
          return blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array(0);
        },
        release: () => {
          canvas.width = 0;
          canvas.height = 0;
        },
      };
    },
    decodeJpeg: async (bytes) => {
      const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: "image/jpeg" }));
      try {
        const canvas = document.createElement("canvas");
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
        const context = canvas.getContext("2d")!;
        context.drawImage(bitmap, 0, 0);
        const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        canvas.width = 0;
        canvas.height = 0;
        return { width: bitmap.width, height: bitmap.height, data };
      } finally {
        bitmap.close();
      }
    },
    annotationMode: pdfjs.AnnotationMode.ENABLE_STORAGE,
  };
}
