// Taking a picture file in for a PDF: PNG bytes as they are, JPEG bytes without their personal
// metadata (or redrawn upright when EXIF turns them), anything else drawn and re-encoded.
import { isJpeg, isPng, jpegOrientation, stripJpegMetadata } from "./jpegSegments";

export interface Picture {
  readonly name: string;
  readonly bytes: Uint8Array;
  readonly jpg: boolean;
  /** Natural size in pixels, upright. */
  readonly width: number;
  readonly height: number;
  /** JPEG data URL, longer side at most 160 pixels. */
  readonly thumb: string;
}

const PICTURE_NAME = /\.(png|jpe?g|jfif|webp|bmp|gif)$/i;

export function isPictureFile(file: { name: string; type: string }): boolean {
  return file.type.startsWith("image/") || PICTURE_NAME.test(file.name);
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  return canvas;
}

function release(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

async function encode(canvas: HTMLCanvasElement, type: "image/png" | "image/jpeg", quality?: number): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, quality));
  if (!blob) throw new Error("NO_IMAGE");
  return new Uint8Array(await blob.arrayBuffer());
}

/** Draws the picture as displayed (EXIF orientation applied) and encodes it again. */
async function redraw(bitmap: ImageBitmap, jpeg: boolean): Promise<Uint8Array> {
  const canvas = canvasOf(bitmap.width, bitmap.height);
  try {
    const g = canvas.getContext("2d")!;
    if (!jpeg) {
      g.fillStyle = "#ffffff";
      g.fillRect(0, 0, canvas.width, canvas.height);
    }
    g.drawImage(bitmap, 0, 0);
    return await encode(canvas, jpeg ? "image/jpeg" : "image/png", jpeg ? 0.92 : undefined);
  } finally {
    release(canvas);
  }
}

async function thumbnail(bitmap: ImageBitmap): Promise<string> {
  const scale = Math.min(1, 160 / Math.max(bitmap.width, bitmap.height));
  const canvas = canvasOf(bitmap.width * scale, bitmap.height * scale);
  try {
    const g = canvas.getContext("2d")!;
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/jpeg", 0.8);
  } finally {
    release(canvas);
  }
}

/** The bytes to embed for a decoded picture. */
export async function embeddableBytes(source: Uint8Array, bitmap: ImageBitmap, jpegLike: boolean): Promise<{ bytes: Uint8Array; jpg: boolean }> {
  if (isPng(source)) return { bytes: source, jpg: false };
  if (isJpeg(source) && jpegOrientation(source) === 1) {
    const stripped = stripJpegMetadata(source);
    if (stripped) return { bytes: stripped, jpg: true };
  }
  const jpg = jpegLike || isJpeg(source);
  return { bytes: await redraw(bitmap, jpg), jpg };
}

export async function readPicture(file: File): Promise<Picture> {
  const source = new Uint8Array(await file.arrayBuffer());
  const bitmap = await createImageBitmap(new Blob([source], { type: file.type || undefined }), { imageOrientation: "from-image" });
  try {
    if (!bitmap.width || !bitmap.height) throw new Error("NO_IMAGE");
    const jpegLike = /jpe?g|webp/i.test(file.type) || /\.(jpe?g|jfif|webp)$/i.test(file.name);
    const { bytes, jpg } = await embeddableBytes(source, bitmap, jpegLike);
    return { name: file.name, bytes, jpg, width: bitmap.width, height: bitmap.height, thumb: await thumbnail(bitmap) };
  } finally {
    bitmap.close();
  }
}

/** A watermark picture: PNG and JPEG as above, anything else redrawn as PNG. */
export async function readWatermarkPicture(file: File): Promise<{ bytes: Uint8Array; png: boolean; width: number; height: number }> {
  const source = new Uint8Array(await file.arrayBuffer());
  const bitmap = await createImageBitmap(new Blob([source], { type: file.type || undefined }), { imageOrientation: "from-image" });
  try {
    if (!bitmap.width || !bitmap.height) throw new Error("NO_IMAGE");
    const { bytes, jpg } = await embeddableBytes(source, bitmap, false);
    return { bytes, png: !jpg, width: bitmap.width, height: bitmap.height };
  } finally {
    bitmap.close();
  }
}
