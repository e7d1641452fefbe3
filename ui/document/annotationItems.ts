// Annotation items: what the tools make and the writer turns into PDF annotations.
// Coordinates are PDF points in the page's default user space (origin bottom-left, y up).

export interface Rect {
  readonly x1: number;
  readonly y1: number;
  readonly x2: number;
  readonly y2: number;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

interface Base {
  readonly id: string;
  readonly page: number;
  readonly created: number;
}

export type MeasureScale = { readonly ratio: number; readonly unit: string };

export type LinkTarget = { readonly type: "page"; readonly page: number } | { readonly type: "url"; readonly url: string };

export type AnnotationItem = Base &
  (
    | { kind: "highlight"; style: "highlight" | "underline" | "strikeout"; color: string; rects: readonly Rect[]; text: string }
    | { kind: "redact"; rects: readonly Rect[]; text: string }
    | { kind: "note"; color: string; x: number; y: number; text: string }
    | { kind: "textbox"; rect: Rect; text: string; color: string; size: number; callout?: Point }
    | {
        kind: "stamp";
        stamp: string;
        label: string;
        rect: Rect;
        custom?: { color: readonly [number, number, number]; sub?: string; dataUrl?: string };
      }
    | { kind: "signature"; dataUrl: string; rect: Rect }
    | { kind: "image"; dataUrl: string; rect: Rect }
    | { kind: "ink"; paths: readonly (readonly Point[])[]; color: string; width: number }
    | { kind: "line"; p1: Point; p2: Point; arrow: boolean; color: string; width: number }
    | { kind: "shape"; shape: "rect" | "ellipse"; rect: Rect; color: string; width: number }
    | { kind: "polygon"; points: readonly Point[]; cloud: boolean; color: string; width: number }
    | { kind: "measure"; mode: "distance" | "perimeter" | "area"; points: readonly Point[]; scale: MeasureScale; color: string }
    | { kind: "attach"; rect: Rect; name: string; mime: string; data: Uint8Array; description: string }
    | { kind: "link"; rect: Rect; target: LinkTarget }
    | { kind: "textEdit"; rect: Rect; original: string; text: string; size: number }
  );

export type AnnotationKind = AnnotationItem["kind"];

let counter = 0;

/** "nivra-" + time in base 36 + "-" + a run-wide counter in base 36. */
export function newItemId(now = Date.now()): string {
  return `nivra-${now.toString(36)}-${(counter++).toString(36)}`;
}

/** Rectangles are stored with x1 ≤ x2 and y1 ≤ y2. */
export function normaliseRect(r: Rect): Rect {
  return { x1: Math.min(r.x1, r.x2), y1: Math.min(r.y1, r.y2), x2: Math.max(r.x1, r.x2), y2: Math.max(r.y1, r.y2) };
}

type Rgb = readonly [number, number, number];

export const HIGHLIGHT_PALETTE: Record<string, { css: string; rgb: Rgb }> = {
  yellow: { css: "#ffe14d", rgb: [1, 0.88, 0.3] },
  green: { css: "#8de07a", rgb: [0.55, 0.88, 0.48] },
  blue: { css: "#7cc2ff", rgb: [0.49, 0.76, 1] },
  pink: { css: "#ff8fc4", rgb: [1, 0.56, 0.77] },
  orange: { css: "#ffb45c", rgb: [1, 0.71, 0.36] },
};

export const PEN_PALETTE: Record<string, { css: string; rgb: Rgb }> = {
  red: { css: "#d92b2b", rgb: [0.85, 0.17, 0.17] },
  blue: { css: "#1f5fd1", rgb: [0.12, 0.37, 0.82] },
  black: { css: "#1b1b1b", rgb: [0.1, 0.1, 0.1] },
  green: { css: "#1d8a3a", rgb: [0.11, 0.54, 0.23] },
  orange: { css: "#e3740b", rgb: [0.89, 0.45, 0.04] },
};

export const STAMP_RGB: Record<string, Rgb> = {
  approved: [0.11, 0.54, 0.23],
  final: [0.11, 0.54, 0.23],
  received: [0.12, 0.37, 0.82],
  draft: [0.12, 0.37, 0.82],
  confidential: [0.85, 0.17, 0.17],
  void: [0.85, 0.17, 0.17],
};

/** PDF output: highlight palette first, then pen palette, else black. */
export function pdfColor(key: string): Rgb {
  return HIGHLIGHT_PALETTE[key]?.rgb ?? PEN_PALETTE[key]?.rgb ?? [0, 0, 0];
}

/** Screen colour of highlights and the comment list (same order as PDF output). */
export function highlightCss(key: string): string {
  return HIGHLIGHT_PALETTE[key]?.css ?? PEN_PALETTE[key]?.css ?? "#000";
}

/** Screen colour of pen-drawn kinds. */
export function penCss(key: string): string {
  return PEN_PALETTE[key]?.css ?? "#000";
}
