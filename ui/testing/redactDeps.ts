// The redaction's rendering and decoding under Node: the engine's legacy build and napi canvases.
import { join } from "node:path";
import { createCanvas, loadImage } from "@napi-rs/canvas";
import * as pdfjs from "pdfjs-dist";
import type { RedactDeps } from "../annotations/redact/redactPictures";

// Node 20 lacks what the engine's image decoding uses; the webview has it.
if (!("transferToFixedLength" in ArrayBuffer.prototype)) {
  Object.defineProperty(ArrayBuffer.prototype, "transferToFixedLength", {
    configurable: true,
    value(this: ArrayBuffer) {
      return this.slice(0);
    },
  });
}

export const nodeRedactDeps: RedactDeps = {
  loadEngine: (bytes) =>
    pdfjs.getDocument({
      data: bytes.slice(),
      isOffscreenCanvasSupported: false,
      standardFontDataUrl: join(__dirname, "../node_modules/pdfjs-dist/standard_fonts/"),
    }).promise,
  surface: (width, height) => {
    const canvas = createCanvas(width, height);
    return {
      canvas,
      encodeJpeg: async (quality) => new Uint8Array(await canvas.encode("jpeg", Math.round(quality * 100))),
      release: () => {
        canvas.width = 0;
        canvas.height = 0;
      },
    };
  },
  decodeJpeg: async (bytes) => {
    const image = await loadImage(Buffer.from(bytes));
    const canvas = createCanvas(image.width, image.height);
    const c = canvas.getContext("2d");
    c.drawImage(image, 0, 0);
    return { width: image.width, height: image.height, data: c.getImageData(0, 0, image.width, image.height).data };
  },
  annotationMode: pdfjs.AnnotationMode.ENABLE_STORAGE,
};

