// The transparent text layer: one positioned span per text item, stretched to the item's width,
// so a selection covers the glyphs drawn in the bitmap under it.
import { multiplyMatrix } from "../document/pdf/matrix";

export type Matrix = readonly [number, number, number, number, number, number] | readonly number[];

export interface TextItemLike {
  readonly str: string;
  readonly transform: Matrix;
  readonly width: number;
  readonly hasEOL?: boolean;
}

export interface SpanGeometry {
  readonly text: string;
  readonly fontSize: number;
  readonly left: number;
  readonly top: number;
  /** Radians, clockwise on screen. */
  readonly angle: number;
  /** The width the span must cover, in layer pixels. */
  readonly targetWidth: number;
}

/** a × b in the engine's order: b applies first. */
export function multiply(a: Matrix, b: Matrix): number[] {
  return [...multiplyMatrix(b, a)];
}

/** Where an item's span goes; null for empty items and text under 1 pixel high. */
export function spanGeometry(viewportTransform: Matrix, item: TextItemLike, layerZoom: number): SpanGeometry | null {
  if (!item.str) return null;
  const t = multiply(viewportTransform, item.transform);
  const fontSize = Math.hypot(t[2], t[3]);
  if (!(fontSize >= 1)) return null;
  const angle = Math.atan2(t[1], t[0]);
  return {
    text: item.str,
    fontSize,
    left: t[4] + fontSize * Math.sin(angle),
    top: t[5] - fontSize * Math.cos(angle),
    angle,
    targetWidth: item.width * layerZoom,
  };
}

/** The CSS transform of a span: its rotation, then a horizontal stretch to the target width. */
export function spanTransform(angle: number, targetWidth: number, naturalWidth: number): string {
  const parts: string[] = [];
  if (angle !== 0) parts.push(`rotate(${(angle * 180) / Math.PI}deg)`);
  if (targetWidth > 0 && naturalWidth > 0) parts.push(`scaleX(${targetWidth / naturalWidth})`);
  return parts.join(" ");
}

export const TEXT_FONT_FAMILY = "sans-serif";

let measureContext: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null = null;
let measureFont = "";

function measure(text: string, fontSize: number): number {
  if (!measureContext) {
    measureContext =
      typeof OffscreenCanvas !== "undefined"
        ? new OffscreenCanvas(1, 1).getContext("2d")
        : document.createElement("canvas").getContext("2d");
    measureFont = "";
  }
  if (!measureContext) return 0;
  const font = `${fontSize}px ${TEXT_FONT_FAMILY}`;
  if (font !== measureFont) {
    measureContext.font = font;
    measureFont = font;
  }
  return measureContext.measureText(text).width;
}

export interface TextLayerViewport {
  readonly width: number;
  readonly height: number;
  readonly scale: number;
  readonly transform: Matrix;
}

/**
 * Fills `layer` with the spans of `items`. Text goes in as text nodes only. All spans are added
 * at once; nothing changes when `abandoned()` turns true before the end.
 */
export function fillTextLayer(
  layer: HTMLElement,
  items: readonly unknown[],
  viewport: TextLayerViewport,
  abandoned: () => boolean = () => false,
): boolean {
  const fragment = document.createDocumentFragment();
  for (const raw of items) {
    const item = raw as Partial<TextItemLike>;
    if (typeof item.str !== "string" || !item.transform) continue;
    const geometry = spanGeometry(viewport.transform, item as TextItemLike, viewport.scale);
    if (geometry) {
      const span = document.createElement("span");
      span.textContent = geometry.text;
      const style = span.style;
      style.left = `${geometry.left}px`;
      style.top = `${geometry.top}px`;
      style.fontSize = `${geometry.fontSize}px`;
      const transform = spanTransform(geometry.angle, geometry.targetWidth, measure(geometry.text, geometry.fontSize));
      if (transform) style.transform = transform;
      fragment.append(span);
    }
    // Line ends keep copied text in lines; absolutely placed spans ignore the break.
    if (item.hasEOL) fragment.append(document.createElement("br"));
  }
  if (abandoned()) return false;
  const end = document.createElement("div");
  end.className = "nv-text-end";
  fragment.append(end);
  layer.style.width = `${viewport.width}px`;
  layer.style.height = `${viewport.height}px`;
  layer.replaceChildren(fragment);
  return true;
}
