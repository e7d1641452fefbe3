// Makes the JPEG of a print page away from the page's thread: the picture arrives as a bitmap
// and leaves as the bytes the host embeds as they are.
import { toGray } from "./printOps";
import type { JpegReply, JpegRequest } from "./pageJpeg";

async function encode(canvas: OffscreenCanvas, quality: number): Promise<Uint8Array> {
  const blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
  // An engine without a JPEG encoder answers PNG instead; the page then travels as pixels.
  if (blob.type !== "image/jpeg") throw new Error("NO_JPEG");
  return new Uint8Array(await blob.arrayBuffer());
}

// One canvas for the job's pages, which mostly share a size: a page-sized buffer is not taken
// and given back for every page. The worker ends with the job.
let canvas: OffscreenCanvas | null = null;
let ctx: OffscreenCanvasRenderingContext2D | null = null;

self.onmessage = async (event: MessageEvent<JpegRequest>) => {
  const { id, bitmap, gray, quality } = event.data;
  let reply: JpegReply;
  try {
    // A rendered page is opaque (drawn on white): in colour its buffer becomes the canvas's as it
    // is, without a copy. Grey needs the pixels, and so does an engine without this context.
    const page = gray ? null : new OffscreenCanvas(bitmap.width, bitmap.height);
    const renderer = page?.getContext("bitmaprenderer");
    if (page && renderer) {
      renderer.transferFromImageBitmap(bitmap);
      reply = { id, jpeg: await encode(page, quality) };
      page.width = page.height = 0;
      (self as unknown as Worker).postMessage(reply, [reply.jpeg.buffer as ArrayBuffer]);
      return;
    }
    if (!canvas || !ctx || canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
      if (canvas) canvas.width = canvas.height = 0;
      canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      ctx = canvas.getContext("2d", { willReadFrequently: gray });
    }
    if (!ctx) throw new Error("NO_CANVAS");
    // Paper behind the picture, as the host does for pixels: nothing transparent prints black.
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(bitmap, 0, 0);
    bitmap.close();
    if (gray) {
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height);
      toGray(data.data);
      ctx.putImageData(data, 0, 0);
    }
    reply = { id, jpeg: await encode(canvas, quality) };
  } catch (e) {
    bitmap.close();
    reply = { id, error: String(e) };
  }
  const transfer = "jpeg" in reply ? [reply.jpeg.buffer as ArrayBuffer] : [];
  (self as unknown as Worker).postMessage(reply, transfer);
};
