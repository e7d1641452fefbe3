// Copies parts of the shown page bitmaps: the snapshot tool's clipboard image and the loupe's lens.
import { notify } from "../document/toasts";
import { texts } from "../i18n";
import type { PageBox } from "./layout";
import { bitmapParts, type Rect } from "./tools";

export const NIGHT_FILTER = "invert(0.92) hue-rotate(180deg)";

function bitmapOf(content: HTMLElement, page: number): HTMLCanvasElement | null {
  const canvas = content.querySelector<HTMLCanvasElement>(`.nv-page[data-page="${page}"] canvas.nv-bitmap`);
  return canvas && canvas.width > 0 && canvas.height > 0 ? canvas : null;
}

/**
 * Draws the bitmaps under `area` (content pixels) into a context whose transform maps
 * content pixels to its own. Only bitmaps: no form layer, no annotation overlay.
 */
function drawArea(
  ctx: CanvasRenderingContext2D,
  content: HTMLElement,
  boxes: readonly PageBox[],
  area: Rect,
  pageColour: string | null,
  filter: string,
): void {
  for (const part of bitmapParts(boxes, area)) {
    const x = area.x + part.target.x;
    const y = area.y + part.target.y;
    if (pageColour) {
      ctx.filter = "none";
      ctx.fillStyle = pageColour;
      ctx.fillRect(x, y, part.target.width, part.target.height);
    }
    const bitmap = bitmapOf(content, part.page);
    if (!bitmap) continue;
    ctx.filter = filter;
    ctx.drawImage(
      bitmap,
      part.source.x * bitmap.width,
      part.source.y * bitmap.height,
      part.source.width * bitmap.width,
      part.source.height * bitmap.height,
      x,
      y,
      part.target.width,
      part.target.height,
    );
  }
  ctx.filter = "none";
}

/** Puts the bitmaps under `area` on the clipboard as a PNG on white, at the device pixel ratio. */
export async function copySnapshot(content: HTMLElement, boxes: readonly PageBox[], area: Rect): Promise<void> {
  const ratio = globalThis.devicePixelRatio || 1;
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(area.width * ratio));
  canvas.height = Math.max(1, Math.round(area.height * ratio));
  const ctx = canvas.getContext("2d");
  try {
    if (!ctx) throw new Error("no 2D context");
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(ratio, 0, 0, ratio, -area.x * ratio, -area.y * ratio);
    ctx.imageSmoothingQuality = "high";
    drawArea(ctx, content, boxes, area, null, "none");
    const png = new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("no image"))), "image/png"),
    );
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
    notify(texts().viewport.snapshotCopied);
  } catch {
    notify(texts().viewport.snapshotFailed, "error");
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

export interface LensStyle {
  readonly background: string;
  readonly page: string;
  readonly night: boolean;
}

/** Draws the loupe: the square `area` of content magnified to fill `canvas`. */
export function drawLens(
  canvas: HTMLCanvasElement,
  content: HTMLElement,
  boxes: readonly PageBox[],
  area: Rect,
  size: number,
  style: LensStyle,
): void {
  const ratio = globalThis.devicePixelRatio || 1;
  const pixels = Math.round(size * ratio);
  if (canvas.width !== pixels) canvas.width = pixels;
  if (canvas.height !== pixels) canvas.height = pixels;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = style.background;
  ctx.fillRect(0, 0, pixels, pixels);
  const k = pixels / area.width;
  ctx.setTransform(k, 0, 0, k, -area.x * k, -area.y * k);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  drawArea(ctx, content, boxes, area, style.page, style.night ? NIGHT_FILTER : "none");
}
