// Signature pictures as pixels: the size check made before a picture is decoded, white paper made
// transparent, trimming to the ink, and the stroke width of the drawing pad.

/** Pictures above this many pixels are refused before decoding. */
export const MAX_PIXELS = 40_000_000;
/** Saved copies are at most this large. */
export const STORED_MAX = { width: 1200, height: 300 } as const;
export const INK = "#1a2b6d";
export const TRIM_MARGIN = 6;

/** Width and height from a PNG or JPEG header, without decoding; null when neither. */
export function pictureSize(bytes: Uint8Array): { width: number; height: number } | null {
  if (bytes.length >= 24 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return { width: v.getUint32(16), height: v.getUint32(20) };
  }
  if (bytes[0] === 0xff && bytes[1] === 0xd8) {
    let p = 2;
    while (p + 9 < bytes.length) {
      if (bytes[p] !== 0xff) {
        p++;
        continue;
      }
      const marker = bytes[p + 1];
      if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0xff) {
        p += marker === 0xff ? 1 : 2;
        continue;
      }
      const length = (bytes[p + 2] << 8) | bytes[p + 3];
      // Start-of-frame markers carry the size; C4, C8 and CC are tables.
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { height: (bytes[p + 5] << 8) | bytes[p + 6], width: (bytes[p + 7] << 8) | bytes[p + 8] };
      }
      p += 2 + length;
    }
  }
  return null;
}

/** IMAGE_TOO_LARGE above 40 megapixels, IMAGE_UNREADABLE when the header says nothing. */
export function checkPictureSize(bytes: Uint8Array): { width: number; height: number } {
  const size = pictureSize(bytes);
  if (!size || size.width < 1 || size.height < 1) throw new Error("IMAGE_UNREADABLE");
  if (size.width * size.height > MAX_PIXELS) throw new Error("IMAGE_TOO_LARGE");
  return size;
}

/** Scanned paper: near-white becomes transparent, light grey fades with its lightness. */
export function whiteToTransparent(rgba: Uint8ClampedArray): void {
  for (let i = 0; i < rgba.length; i += 4) {
    const mean = (rgba[i] + rgba[i + 1] + rgba[i + 2]) / 3;
    if (mean > 225) rgba[i + 3] = 0;
    else if (mean > 180) rgba[i + 3] = Math.round(rgba[i + 3] * ((225 - mean) / 45));
  }
}

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

/** The pixels with opacity above 10, widened by 6 on every side and kept on the canvas; null when blank. */
export function inkBox(rgba: Uint8ClampedArray, width: number, height: number): Box | null {
  let x0 = width;
  let y0 = height;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width * 4;
    for (let x = 0; x < width; x++) {
      if (rgba[row + x * 4 + 3] > 10) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (x1 < 0) return null;
  const left = Math.max(0, x0 - TRIM_MARGIN);
  const top = Math.max(0, y0 - TRIM_MARGIN);
  const right = Math.min(width, x1 + 1 + TRIM_MARGIN);
  const bottom = Math.min(height, y1 + 1 + TRIM_MARGIN);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The scale that brings a picture within `max` (never up). */
export function fitScale(width: number, height: number, max: { width: number; height: number }): number {
  return Math.min(1, max.width / width, max.height / height);
}

/** Pens that report pressure draw 1.6 to 4 pixels wide; everything else 3. */
export function strokeWidth(pointerType: string, pressure: number): number {
  return pointerType === "pen" && pressure > 0 ? 1.6 + 2.4 * pressure : 3.0;
}
