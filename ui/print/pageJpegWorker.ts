// Makes the JPEG of a print page away from the page's thread: the picture arrives as a bitmap
// and leaves as the bytes the host embeds as they are.
import { toGray } from "./printOps";
import type { JpegReply, JpegRequest } from "./pageJpeg";

self.onmessage = async (event: MessageEvent<JpegRequest>) => {
  const { id, bitmap, gray, quality } = event.data;
  let reply: JpegReply;
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d", { willReadFrequently: gray });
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
    const blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
    // An engine without a JPEG encoder answers PNG instead; the page then travels as pixels.
    if (blob.type !== "image/jpeg") throw new Error("NO_JPEG");
    canvas.width = canvas.height = 0;
    reply = { id, jpeg: new Uint8Array(await blob.arrayBuffer()) };
  } catch (e) {
    bitmap.close();
    reply = { id, error: String(e) };
  }
  const transfer = "jpeg" in reply ? [reply.jpeg.buffer as ArrayBuffer] : [];
  (self as unknown as Worker).postMessage(reply, transfer);
};
