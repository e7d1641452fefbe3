// A new PDF made of pictures, one per page: page size and placement, and the document itself.
import { PDFDocument } from "@cantoo/pdf-lib";

export interface PictureLayoutOptions {
  readonly size: "fit" | "a4" | "letter";
  readonly orientation: "auto" | "portrait" | "landscape";
  readonly marginMm: number;
}

export interface PictureLayout {
  readonly pageWidth: number;
  readonly pageHeight: number;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

const PAPER = { a4: [595.28, 841.89], letter: [612, 792] } as const;

/** Pixels count at 96 per inch. */
export function pictureLayout(widthPx: number, heightPx: number, options: PictureLayoutOptions): PictureLayout {
  const w = widthPx * 0.75;
  const h = heightPx * 0.75;
  const m = (Math.min(50, Math.max(0, options.marginMm)) * 72) / 25.4;
  if (options.size === "fit") return { pageWidth: w + 2 * m, pageHeight: h + 2 * m, x: m, y: m, width: w, height: h };
  let [pw, ph]: number[] = [...PAPER[options.size]];
  if (options.orientation === "landscape" || (options.orientation === "auto" && w > h)) [pw, ph] = [ph, pw];
  const scale = Math.min(Math.max(1, pw - 2 * m) / w, Math.max(1, ph - 2 * m) / h);
  const dw = w * scale;
  const dh = h * scale;
  return { pageWidth: pw, pageHeight: ph, x: (pw - dw) / 2, y: (ph - dh) / 2, width: dw, height: dh };
}

export interface PicturePage {
  readonly bytes: Uint8Array;
  readonly jpg: boolean;
  readonly width: number;
  readonly height: number;
}

export async function pdfFromPictures(pictures: readonly PicturePage[], options: PictureLayoutOptions, title?: string): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  if (title) doc.setTitle(title);
  doc.setProducer("Nivra PDF Reader");
  doc.setCreator("Nivra PDF Reader");
  for (const picture of pictures) {
    const image = picture.jpg ? await doc.embedJpg(picture.bytes) : await doc.embedPng(picture.bytes);
    const layout = pictureLayout(picture.width, picture.height, options);
    const page = doc.addPage([layout.pageWidth, layout.pageHeight]);
    page.drawImage(image, { x: layout.x, y: layout.y, width: layout.width, height: layout.height });
  }
  return doc.save();
}

/** "photo.pdf" for one picture, "Images.pdf" for several. */
export function picturesFileName(names: readonly string[], several: string): string {
  const base = names.length === 1 ? names[0].replace(/\.[^.]*$/, "") : several;
  return `${base}.pdf`;
}
