// A picture chosen for an image stamp: at most 800 pixels on its longer side, never enlarged, as PNG.
export const STAMP_PICTURE_TYPES = "image/png,image/jpeg,image/webp,image/gif,image/bmp";
const MAX_SIDE = 800;

export function stampPictureSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, MAX_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

/** Rejects when the file cannot be decoded. */
export async function stampPicture(file: Blob): Promise<{ dataUrl: string; aspect: number }> {
  const bitmap = await createImageBitmap(file);
  try {
    const { width, height } = stampPictureSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    canvas.getContext("2d")!.drawImage(bitmap, 0, 0, width, height);
    const dataUrl = canvas.toDataURL("image/png");
    canvas.width = 0;
    canvas.height = 0;
    return { dataUrl, aspect: width / height };
  } finally {
    bitmap.close();
  }
}
