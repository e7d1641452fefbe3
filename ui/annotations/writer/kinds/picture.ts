// Pictures (images, signatures) are drawn into the page content rather than annotated.
import type { PDFImage } from "@cantoo/pdf-lib";
import { page, rectBox, type Emitter, type Writer } from "../base";

export function dataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(",");
  const body = dataUrl.slice(comma + 1);
  if (/;base64$/i.test(dataUrl.slice(0, comma))) return Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
  return new TextEncoder().encode(decodeURIComponent(body));
}

/** JPEG when the data URL says so, else PNG. Embedding is synchronous here; the bytes go out at save. */
export function embedDataUrl(w: Writer, dataUrl: string): PDFImage {
  const embedded = w.images.get(dataUrl);
  if (!embedded) throw new Error("Picture was not prepared");
  return embedded;
}

export async function prepareImage(w: Writer, dataUrl: string): Promise<void> {
  if (w.images.has(dataUrl)) return;
  const bytes = dataUrlBytes(dataUrl);
  w.images.set(dataUrl, dataUrl.startsWith("data:image/jpeg") ? await w.doc.embedJpg(bytes) : await w.doc.embedPng(bytes));
}

export const writePicture: Emitter<"signature" | "image"> = (w, item) => {
  const r = rectBox(item.rect);
  page(w, item.page).drawImage(embedDataUrl(w, item.dataUrl), { x: r.x1, y: r.y1, width: r.x2 - r.x1, height: r.y2 - r.y1 });
};
