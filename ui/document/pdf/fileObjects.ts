// An object-writer document that reads objects from the file only when something looks them up,
// through the file's own cross-reference data. Appending a few annotations to a large signed file
// then reads the catalog, the path down the page tree and the pages it touches, nothing else.
import {
  PDFArray,
  PDFBool,
  PDFCatalog,
  PDFContext,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFNull,
  PDFNumber,
  PDFPage,
  PDFPageLeaf,
  PDFPageTree,
  PDFRawStream,
  PDFRef,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { objectReader, type Loaded } from "./objectReader";
import { PdfDict, PdfName, PdfRef, PdfStream, PdfString, asInteger } from "./pdfObjects";
import type { CrossReference } from "./pdfFile";
import { PdfLimitError } from "./pdfSyntax";

/** Called with each object the first time it is read from the file. */
export type OnLoad = (ref: PDFRef, obj: PDFObject) => void;

const MAX_DEPTH = 100;

function hexOf(bytes: Uint8Array): string {
  let s = "";
  for (const b of bytes) s += b.toString(16).padStart(2, "0");
  return s;
}

type DictMap = Map<PDFName, PDFObject>;

/** Our parsed value as the object writer's, with the dictionary classes its page functions expect. */
export function toWriterObject(value: Loaded, ctx: PDFContext, depth = 0): PDFObject {
  if (depth > MAX_DEPTH) throw new PdfLimitError("nesting");
  if (value === null) return PDFNull;
  if (typeof value === "boolean") return value ? PDFBool.True : PDFBool.False;
  if (typeof value === "number") return PDFNumber.of(value);
  // The writer decodes #xx itself: keep a literal '#' as it was.
  if (value instanceof PdfName) return PDFName.of(value.name.replace(/#/g, "#23"));
  if (value instanceof PdfString) return PDFHexString.of(hexOf(value.bytes));
  if (value instanceof PdfRef) return PDFRef.of(value.num, value.gen);
  if (Array.isArray(value)) {
    const array = PDFArray.withContext(ctx);
    // Filled directly: push would report a change for an array that is only being read.
    (array as unknown as { array: PDFObject[] }).array.push(...value.map((v) => toWriterObject(v, ctx, depth + 1)));
    return array;
  }
  if (value instanceof PdfStream) return PDFRawStream.of(dictOf(value.dict, ctx, depth), value.data);
  return dictOf(value, ctx, depth);
}

function dictOf(value: PdfDict, ctx: PDFContext, depth: number): PDFDict {
  const map: DictMap = new Map();
  for (const [k, v] of value.entries) map.set(PDFName.of(k.replace(/#/g, "#23")), toWriterObject(v, ctx, depth + 1));
  const type = value.get("Type");
  const name = type instanceof PdfName ? type.name : "";
  if (name === "Catalog") return PDFCatalog.fromMapWithContext(map, ctx);
  if (name === "Pages") return PDFPageTree.fromMapWithContext(map, ctx);
  if (name === "Page") return PDFPageLeaf.fromMapWithContext(map, ctx);
  return PDFDict.fromMapWithContext(map, ctx);
}

/**
 * The context's object table, filled on first look-up. A deleted object stays deleted rather
 * than coming back from the file.
 */
class FileObjectTable extends Map<PDFRef, PDFObject> {
  private readonly gone = new Set<PDFRef>();
  private reader: ((ref: PDFRef) => PDFObject | undefined) | undefined;

  setReader(reader: (ref: PDFRef) => PDFObject | undefined): void {
    this.reader = reader;
  }

  override get(ref: PDFRef): PDFObject | undefined {
    if (super.has(ref) || this.gone.has(ref) || !this.reader) return super.get(ref);
    const obj = this.reader(ref);
    if (obj === undefined) this.gone.add(ref);
    else super.set(ref, obj);
    return obj;
  }

  override has(ref: PDFRef): boolean {
    return this.get(ref) !== undefined;
  }

  override set(ref: PDFRef, obj: PDFObject): this {
    this.gone?.delete(ref);
    return super.set(ref, obj);
  }

  override delete(ref: PDFRef): boolean {
    this.gone.add(ref);
    return super.delete(ref);
  }
}

/** The highest object number the cross-reference data knows of, counting /Size. */
export function crossReferenceFloor(xref: CrossReference): number {
  let floor = (asInteger(xref.trailer.get("Size")) ?? 1) - 1;
  for (const num of xref.entries.keys()) if (num > floor) floor = num;
  return floor;
}

/**
 * A document over `bytes` whose objects are read on first look-up. `onLoad` sees each object as
 * it comes in, before any change. Pages are found by walking down the tree by its counts.
 */
export function openFileObjects(bytes: Uint8Array, xref: CrossReference, onLoad: OnLoad): PDFDocument {
  const ctx = PDFContext.create();
  const table = new FileObjectTable();
  (ctx as unknown as { indirectObjects: Map<PDFRef, PDFObject> }).indirectObjects = table;
  const read = objectReader(bytes, xref);
  table.setReader((ref) => {
    const value = read(ref.objectNumber, ref.generationNumber);
    if (value === undefined) return undefined;
    const obj = toWriterObject(value, ctx);
    onLoad(ref, obj);
    return obj;
  });
  const trailer = xref.trailer;
  for (const key of ["Root", "Info", "ID", "Encrypt"] as const) {
    const v = trailer.get(key);
    if (v !== undefined) (ctx.trailerInfo as Record<string, PDFObject>)[key] = toWriterObject(v, ctx);
  }
  ctx.largestObjectNumber = crossReferenceFloor(xref);
  type Construct = new (context: PDFContext, ignoreEncryption: boolean, updateMetadata: boolean) => PDFDocument;
  const doc = new (PDFDocument as unknown as Construct)(ctx, false, false);
  if (!(doc.catalog instanceof PDFCatalog)) throw new Error("NOT_PDF: catalog");
  descendForPages(doc);
  return doc;
}

/**
 * Page look-ups by walking down the tree by its /Count entries, so finding page 1,000 reads a
 * handful of tree nodes instead of every page. A tree whose counts do not add up falls back to
 * the writer's full walk.
 */
function descendForPages(doc: PDFDocument): void {
  const ctx = doc.context;
  const pages = new Map<PDFRef, PDFPage>();
  const fullWalk = doc.getPages.bind(doc);
  let whole: PDFPage[] | undefined;
  const all = () => (whole ??= fullWalk());
  const rootRef = doc.catalog.get(PDFName.of("Pages"));
  const countOf = (node: PDFObject | undefined): number | undefined => {
    if (node instanceof PDFPageLeaf) return 1;
    if (!(node instanceof PDFPageTree)) return undefined;
    const count = node.get(PDFName.of("Count"));
    return count instanceof PDFNumber && Number.isInteger(count.asNumber()) && count.asNumber() >= 0 ? count.asNumber() : undefined;
  };

  const find = (index: number): PDFPage | undefined => {
    let ref = rootRef;
    for (let depth = 0; depth < 64 && ref instanceof PDFRef; depth++) {
      const node = ctx.lookup(ref);
      if (node instanceof PDFPageLeaf) {
        if (index !== 0) return undefined;
        let page = pages.get(ref);
        if (!page) pages.set(ref, (page = PDFPage.of(node, ref, doc)));
        return page;
      }
      if (!(node instanceof PDFPageTree)) return undefined;
      const kids = node.get(PDFName.of("Kids"));
      if (!(kids instanceof PDFArray)) return undefined;
      let next: PDFObject | undefined;
      // As many pages as kids: every kid is a page, so the one wanted is at its index.
      const direct = countOf(node) === kids.size() ? kids.get(index) : undefined;
      if (direct instanceof PDFRef && ctx.lookup(direct) instanceof PDFPageLeaf) {
        ref = direct;
        index = 0;
        continue;
      }
      for (const kid of kids.asArray()) {
        const count = countOf(kid instanceof PDFRef ? ctx.lookup(kid) : undefined);
        if (count === undefined) return undefined;
        if (index < count) {
          next = kid;
          break;
        }
        index -= count;
      }
      ref = next;
    }
    return undefined;
  };

  const pageCount = (): number => countOf(rootRef instanceof PDFRef ? ctx.lookup(rootRef) : undefined) ?? all().length;
  Object.assign(doc, {
    getPageCount: pageCount,
    getPage: (index: number): PDFPage => {
      if (!Number.isInteger(index) || index < 0 || index >= pageCount()) throw new Error(`No page ${index + 1}`);
      const page = whole ? whole[index] : (find(index) ?? all()[index]);
      if (!page) throw new Error(`No page ${index + 1}`);
      return page;
    },
    getPages: all,
  });
}
