// Number and string forms shared by every annotation kind.
import type { Point, Rect } from "../../document/annotationItems";

/** Rounded to 3 decimals, shortest decimal form. */
export function round3(v: number): number {
  const r = Math.round(v * 1000) / 1000;
  return Object.is(r, -0) ? 0 : r;
}

export function fmt(v: number): string {
  return String(round3(v));
}

export function fmts(...values: number[]): string {
  return values.map(fmt).join(" ");
}

export type Rgb = readonly [number, number, number];

export interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export function boxOfPoints(points: readonly Point[]): Box {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return { x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys) };
}

export function boxOfRects(rects: readonly Rect[]): Box {
  return boxOfPoints(rects.flatMap((r) => [{ x: r.x1, y: r.y1 }, { x: r.x2, y: r.y2 }]));
}

export function grow(b: Box, by: number): Box {
  return { x1: b.x1 - by, y1: b.y1 - by, x2: b.x2 + by, y2: b.y2 + by };
}

export function boxArray(b: Box): number[] {
  return [b.x1, b.y1, b.x2, b.y2].map(round3);
}

/** A PDF literal string; pdf-lib writes the characters as they are, so delimiters are escaped here. */
export function escapeLiteral(text: string): string {
  return text.replace(/[\\()]/g, (c) => `\\${c}`).replace(/\r/g, "\\r");
}

/** "D:" + UTC year, month, day, hours, minutes, seconds + "Z". */
export function pdfDate(date: Date): string {
  const p = (n: number, w = 2) => String(n).padStart(w, "0");
  return `D:${p(date.getUTCFullYear(), 4)}${p(date.getUTCMonth() + 1)}${p(date.getUTCDate())}${p(date.getUTCHours())}${p(date.getUTCMinutes())}${p(date.getUTCSeconds())}Z`;
}

/** Per rect x1 y2 x2 y2 x1 y1 x2 y1. */
export function quadPoints(rects: readonly Rect[]): number[] {
  return rects.flatMap((r) => [r.x1, r.y2, r.x2, r.y2, r.x1, r.y1, r.x2, r.y1]).map(round3);
}

/** The two barb ends of an open arrow head at `tip`, pointing along from→tip. */
export function arrowBarbs(from: Point, tip: Point, length: number): [Point, Point] {
  const angle = Math.atan2(tip.y - from.y, tip.x - from.x);
  const barb = (delta: number): Point => ({
    x: tip.x - length * Math.cos(angle + delta),
    y: tip.y - length * Math.sin(angle + delta),
  });
  return [barb(Math.PI / 6), barb(-Math.PI / 6)];
}
