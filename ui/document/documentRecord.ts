// One open document and its view state. Records are replaced as a whole, never mutated.
import type { EngineDocument } from "./pdfEngine";

export type ZoomMode = "fitWidth" | "fitPage" | "fitVisible" | "custom";
export type Layout = "single" | "continuous" | "facing" | "continuousFacing";
export type ContentMode = "page" | "reflow" | "text";
export type Rotation = 0 | 90 | 180 | 270;

export interface ViewSettings {
  readonly layout: Layout;
  readonly coverPage: boolean;
  readonly reverse: boolean;
  readonly split: boolean;
  readonly contentMode: ContentMode;
}

export interface PageSize {
  readonly width: number;
  readonly height: number;
}

/** A node of the document outline. */
export interface OutlineNode {
  readonly title: string;
  readonly dest: unknown;
  readonly url?: string | null;
  readonly items: readonly OutlineNode[];
}

export interface History {
  readonly back: readonly number[];
  readonly forward: readonly number[];
}

export interface DocumentRecord {
  readonly id: string;
  readonly name: string;
  readonly path?: string;
  readonly password?: string;
  readonly pdfDoc: EngineDocument;
  readonly pageCount: number;
  readonly currentPage: number;
  readonly navNonce: number;
  readonly scale: number;
  readonly zoomMode: ZoomMode;
  readonly rotation: Rotation;
  readonly view: ViewSettings;
  readonly pageSizes: readonly PageSize[];
  readonly bookmarks: readonly OutlineNode[];
  readonly history: History;
}

export type CursorMode = "select" | "hand" | "snapshot" | "loupe" | "marquee" | (string & {});
