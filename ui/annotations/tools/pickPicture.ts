// Turning a picked picture into the data URL a picture item keeps.
export const PICTURE_TYPES = "image/png,image/jpeg,image/webp,image/bmp,image/gif";
const MAX_SIDE = 2400;

/** Longer side at most 2400 pixels, never enlarged. */
export function fittedSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, MAX_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

/** PNG stays PNG; anything else is drawn on white and becomes a JPEG. Rejects when it cannot be decoded. */
export async function pictureFromFile(file: Blob): Promise<{ dataUrl: string; aspect: number }> {
  const bitmap = await createImageBitmap(file);
  try {
    const { width, height } = fittedSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d")!;
    const png = file.type === "image/png";
    if (!png) {
      ctx.fillStyle = "#fff";
      ctx.fillRect(0, 0, width, height);
    }
    ctx.drawImage(bitmap, 0, 0, width, height);
    const dataUrl = png ? canvas.toDataURL("image/png") : canvas.toDataURL("image/jpeg", 0.9);
    return { dataUrl, aspect: width / height };
  } finally {
    bitmap.close();
  }
}
