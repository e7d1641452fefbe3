// How big a page bitmap may be. The cap keeps extreme zoom from failing or exhausting memory;
// a capped bitmap is drawn smaller and the browser scales it up.

/** 16.7 M pixels, 64 MB at four bytes a pixel. */
export const MAX_BITMAP_PIXELS = 4096 * 4096;
/** Longest side; larger canvases fail on some GPUs. */
export const MAX_BITMAP_SIDE = 8192;

export interface BitmapSize {
  readonly width: number;
  readonly height: number;
  /** Bitmap pixels per layout pixel, each way. */
  readonly scaleX: number;
  readonly scaleY: number;
}

/** Pixel size of the bitmap for a viewport of `width` × `height` layout pixels. */
export function bitmapSize(width: number, height: number, pixelRatio: number): BitmapSize {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const ratio = Math.min(
    pixelRatio > 0 ? pixelRatio : 1,
    Math.sqrt(MAX_BITMAP_PIXELS / (w * h)),
    MAX_BITMAP_SIDE / w,
    MAX_BITMAP_SIDE / h,
  );
  const pixelsWide = Math.max(1, Math.floor(w * ratio));
  const pixelsHigh = Math.max(1, Math.floor(h * ratio));
  return { width: pixelsWide, height: pixelsHigh, scaleX: pixelsWide / w, scaleY: pixelsHigh / h };
}
