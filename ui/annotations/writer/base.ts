// What every annotation kind shares: the document being written, forms and the common entries.
import { PDFDict, PDFDocument, PDFFont, PDFHexString, PDFImage, PDFName, PDFPage, PDFRef, PDFString, type PDFObject } from "@cantoo/pdf-lib";
import type { AnnotationItem, Rect } from "../../document/annotationItems";
import { boxArray, escapeLiteral, round3, type Box } from "./format";

export interface Writer {
  readonly doc: PDFDocument;
  /** One date string for the whole save. */
  readonly date: string;
  readonly author: string;
  readonly locale: string;
  /** Present only when a text-bearing item is written. */
  readonly regular?: PDFFont;
  readonly bold?: PDFFont;
  /** Pictures embedded before the items are written, by data URL. */
  readonly images: Map<string, PDFImage>;
}

export type Emitter<K extends AnnotationItem["kind"]> = (w: Writer, item: Extract<AnnotationItem, { kind: K }>) => void;

export function page(w: Writer, number: number): PDFPage {
  const count = w.doc.getPageCount();
  if (!Number.isInteger(number) || number < 1 || number > count) throw new Error(`No page ${number}`);
  return w.doc.getPage(number - 1);
}

export function literal(text: string): PDFString {
  return PDFString.of(escapeLiteral(text));
}

export function nums(w: Writer, values: readonly number[]): PDFObject {
  return w.doc.context.obj(values.map(round3));
}

export function name(value: string): PDFName {
  return PDFName.of(value);
}

/** Registers a Form XObject; `resources` is a plain dictionary literal. */
export function form(w: Writer, content: string, bbox: Box, resources?: PDFDict): PDFRef {
  const ctx = w.doc.context;
  const dict: Record<string, PDFObject> = {
    Type: name("XObject"),
    Subtype: name("Form"),
    BBox: nums(w, boxArray(bbox)),
  };
  if (resources) dict.Resources = resources;
  return ctx.register(ctx.stream(content, dict));
}

export function requireFont(font: PDFFont | undefined): PDFFont {
  if (!font) throw new Error("Fonts were not embedded");
  return font;
}

/**
 * Adds the common entries after the kind's own, registers the annotation and appends it to
 * the page's /Annots (created if missing).
 */
export function annotate(
  w: Writer,
  item: AnnotationItem,
  subtype: string,
  entries: Record<string, PDFObject>,
  contents?: string,
): PDFRef {
  const target = page(w, item.page);
  const dict: Record<string, PDFObject> = { Type: name("Annot"), Subtype: name(subtype), ...entries };
  if (contents) dict.Contents = PDFHexString.fromText(contents);
  dict.T = PDFHexString.fromText(w.author);
  dict.M = PDFString.of(w.date);
  dict.CreationDate = PDFString.of(w.date);
  dict.NM = literal(item.id);
  dict.P = target.ref;
  const ref = w.doc.context.register(w.doc.context.obj(dict));
  target.node.addAnnot(ref);
  return ref;
}

export function appearance(w: Writer, formRef: PDFRef): PDFObject {
  return w.doc.context.obj({ N: formRef });
}

export function rectBox(r: Rect): Box {
  return { x1: Math.min(r.x1, r.x2), y1: Math.min(r.y1, r.y2), x2: Math.max(r.x1, r.x2), y2: Math.max(r.y1, r.y2) };
}
