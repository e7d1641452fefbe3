// Rules of the viewing tools (hand, snapshot, marquee zoom, loupe) over content coordinates.
import type { CursorMode } from "../document/documentRecord";
import { clampScale, type PageBox } from "./layout";

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface Rect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export const SNAPSHOT_MIN_SIDE = 6;
export const MARQUEE_DRAG_START = 4;
export const MARQUEE_MIN_SIDE = 6;
export const LOUPE_SIZE = 220;

export function rectBetween(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

export function snapshotTooSmall(rect: Rect): boolean {
  return rect.width < SNAPSHOT_MIN_SIDE || rect.height < SNAPSHOT_MIN_SIDE;
}

/** A marquee drag starts once the pointer has moved 4 pixels either way. */
export function marqueeDragStarted(start: Point, now: Point): boolean {
  return Math.abs(now.x - start.x) >= MARQUEE_DRAG_START || Math.abs(now.y - start.y) >= MARQUEE_DRAG_START;
}

export type MarqueeOutcome =
  | { readonly kind: "stepIn"; readonly at: Point }
  | { readonly kind: "zoomTo"; readonly scale: number; readonly at: Point };

/** What releasing the marquee does: a click or a small box zooms in one step, a box fills the pane. */
export function marqueeRelease(
  rect: Rect | null,
  pointer: Point,
  scale: number,
  paneWidth: number,
  paneHeight: number,
): MarqueeOutcome {
  if (!rect || rect.width < MARQUEE_MIN_SIDE || rect.height < MARQUEE_MIN_SIDE) return { kind: "stepIn", at: pointer };
  const factor = Math.min(paneWidth / rect.width, paneHeight / rect.height);
  return {
    kind: "zoomTo",
    scale: clampScale(scale * factor),
    at: { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 },
  };
}

export interface BitmapPart {
  readonly page: number;
  /** The part of the page box, as fractions of its width and height. */
  readonly source: Rect;
  /** Where it goes, relative to the top-left of the requested area, in the area's pixels. */
  readonly target: Rect;
}

/** The pieces of page boxes under an area, for copying bitmaps into an image of that area. */
export function bitmapParts(boxes: readonly PageBox[], area: Rect): BitmapPart[] {
  const parts: BitmapPart[] = [];
  for (const box of boxes) {
    const left = Math.max(area.x, box.x);
    const top = Math.max(area.y, box.y);
    const right = Math.min(area.x + area.width, box.x + box.width);
    const bottom = Math.min(area.y + area.height, box.y + box.height);
    if (right <= left || bottom <= top || box.width <= 0 || box.height <= 0) continue;
    parts.push({
      page: box.page,
      source: {
        x: (left - box.x) / box.width,
        y: (top - box.y) / box.height,
        width: (right - left) / box.width,
        height: (bottom - top) / box.height,
      },
      target: { x: left - area.x, y: top - area.y, width: right - left, height: bottom - top },
    });
  }
  return parts;
}

/** The square of content the loupe magnifies around the pointer. */
export function loupeArea(pointer: Point, magnification: number): Rect {
  const side = LOUPE_SIZE / magnification;
  return { x: pointer.x - side / 2, y: pointer.y - side / 2, width: side, height: side };
}

export function pointInBoxes(boxes: readonly PageBox[], p: Point): boolean {
  return boxes.some((b) => p.x >= b.x && p.x <= b.x + b.width && p.y >= b.y && p.y <= b.y + b.height);
}

export function pointerShape(mode: CursorMode, dragging: boolean): string {
  switch (mode) {
    case "hand":
      return dragging ? "grabbing" : "grab";
    case "snapshot":
    case "loupe":
      return "crosshair";
    case "marquee":
      return "zoom-in";
    default:
      return "";
  }
}

/** Modes in which the text layer takes the pointer. */
export function textTakesPointer(mode: CursorMode): boolean {
  return mode === "select" || mode === "highlight" || mode === "redact" || mode === "editText";
}

export function linksReact(mode: CursorMode): boolean {
  return mode === "select" || mode === "hand";
}
