// Helpers for the conversion tests: an engine loaded under Node, a drawing surface that works
// there, small PDFs written operator by operator, and the office tools used as judges.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createCanvas } from "@napi-rs/canvas";
import { PDFDocument, PDFName, type PDFRef } from "@cantoo/pdf-lib";
import { getDocument } from "pdfjs-dist";
import type { EngineDocument } from "../document/pdfEngine";
import type { SurfaceFactory } from "../convert/pdfRenderService";

// Node 20 lacks what the engine uses to hand over operator lists; a copy serves the same purpose.
if (!("transferToFixedLength" in ArrayBuffer.prototype)) {
  Object.defineProperty(ArrayBuffer.prototype, "transferToFixedLength", {
    configurable: true,
    writable: true,
    value(this: ArrayBuffer, length?: number) {
      const out = new ArrayBuffer(length ?? this.byteLength);
      new Uint8Array(out).set(new Uint8Array(this, 0, Math.min(this.byteLength, out.byteLength)));
      return out;
    },
  });
}

export const nodeSurface: SurfaceFactory = (width, height) => {
  const canvas = createCanvas(width, height);
  return {
    canvas,
    context: canvas.getContext("2d") as unknown as CanvasRenderingContext2D,
    encode: async (type, quality) => {
      const bytes = type === "image/jpeg" ? await canvas.encode("jpeg", Math.round((quality ?? 0.92) * 100)) : await canvas.encode("png");
      return new Blob([new Uint8Array(bytes)], { type });
    },
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
};

const STANDARD_FONTS = join(fileURLToPath(new URL("../node_modules/pdfjs-dist/standard_fonts/", import.meta.url)), "/");

export function loadEngine(bytes: Uint8Array): Promise<EngineDocument> {
  return getDocument({ data: bytes.slice(), standardFontDataUrl: STANDARD_FONTS }).promise;
}

export interface FixturePage {
  readonly size: readonly [number, number];
  /** Content stream operators; fonts /F1 Helvetica, /F2 Helvetica-Bold, /F3 Times-Roman. */
  readonly content: string;
  readonly cropBox?: readonly [number, number, number, number];
  readonly rotate?: number;
}

/** A PDF whose pages draw exactly the given operators. */
export async function operatorPdf(pages: readonly FixturePage[]): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const ctx = doc.context;
  const font = (base: string): PDFRef => ctx.register(ctx.obj({ Type: "Font", Subtype: "Type1", BaseFont: base, Encoding: "WinAnsiEncoding" }));
  const fonts = { F1: font("Helvetica"), F2: font("Helvetica-Bold"), F3: font("Times-Roman") };
  for (const p of pages) {
    const page = doc.addPage([p.size[0], p.size[1]]);
    page.node.set(PDFName.of("Contents"), ctx.register(ctx.stream(p.content)));
    page.node.set(PDFName.of("Resources"), ctx.obj({ Font: fonts }));
    if (p.cropBox) page.node.set(PDFName.of("CropBox"), ctx.obj([...p.cropBox]));
    if (p.rotate) page.setRotation({ type: "degrees", angle: p.rotate } as never);
  }
  return doc.save({ useObjectStreams: false });
}

/** PDF string literal of WinAnsi text. */
export const pdfText = (s: string) => `(${s.replace(/[\\()]/g, (c) => "\\" + c)})`;

export { hasTool, readBytes, run, scratchDir, writeFile } from "./officeChecks";
