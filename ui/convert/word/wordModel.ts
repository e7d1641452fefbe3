// The document model of the Word export: what the layout rebuild produces and the package writer
// reads. Lengths are PDF points; y grows upwards from the page's lower-left corner.

export type Family = "sans" | "serif" | "mono";

/** A piece of text as read from the page. */
export interface TextRun {
  readonly text: string;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly fontSize: number;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly family: Family;
  /** Fill colour as six hex digits; black when absent. */
  readonly color?: string;
}

export interface AnalysedPage {
  readonly width: number;
  readonly height: number;
  readonly runs: readonly TextRun[];
  readonly imageOnly: boolean;
  /** Pictures drawn on a text page that the rebuild does not carry over. */
  readonly pictures: number;
  /** Areas of a text page's pictures, top to bottom, carried over as drawings of the area. */
  readonly pictureAreas: readonly PictureArea[];
}

/** Where a picture lies: x, bottom, right, top as runs are measured; `viewRect` in the page's view at scale 1. */
export interface PictureArea {
  readonly x: number;
  readonly bottom: number;
  readonly right: number;
  readonly top: number;
  readonly viewRect: readonly [number, number, number, number];
}

export interface OutRun {
  readonly text: string;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly fontSize: number;
  readonly family: Family;
  readonly condense?: number;
  /** Six hex digits; black when absent. */
  readonly color?: string;
  readonly field?: "PAGE";
}

export type Align = "left" | "center" | "right" | "both";

export interface Paragraph {
  readonly kind: "paragraph";
  readonly runs: readonly OutRun[];
  readonly align: Align;
  readonly indentLeft: number;
  readonly indentRight?: number;
  readonly firstLine: number;
  readonly spaceBefore: number;
  readonly tabs: readonly number[];
  readonly rightTabs?: readonly number[];
}

export interface Table {
  readonly kind: "table";
  readonly indentLeft: number;
  readonly spaceBefore: number;
  readonly columnWidths: readonly number[];
  readonly rows: readonly (readonly (readonly Paragraph[])[])[];
}

/** A drawing of a picture's area, in a paragraph of its own, keyed by `id` in the package's pictures. */
export interface Picture {
  readonly kind: "picture";
  readonly id: string;
  readonly indentLeft: number;
  readonly width: number;
  readonly height: number;
  readonly spaceBefore: number;
}

export type Block = Paragraph | Table | Picture;

export interface ModelPage {
  readonly width: number;
  readonly height: number;
  readonly imageOnly: boolean;
  readonly blocks: readonly Block[];
}

export interface Margins {
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
  readonly left: number;
}

export interface DocumentModel {
  readonly margins: Margins;
  readonly header?: Paragraph;
  readonly footer?: Paragraph;
  /** Number shown by the PAGE field on the first page; 1 when absent. */
  readonly pageNumberStart?: number;
  readonly defaultFamily: Family;
  readonly lineSpacing: number;
  readonly pages: readonly ModelPage[];
}
