// Object-writer edits saved as an incremental update: objects are read from the file as the edits
// look them up, the writer's changes are tracked object by object, and only the new and changed
// objects are appended to the unchanged bytes. Saving annotations into a signed file this way leaves every
// signature covering exactly what it signed.
import { PDFArray, PDFDict, PDFName, PDFPageLeaf, PDFRef, PDFStream, type PDFContext, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";
import { openFileObjects } from "./fileObjects";
import { appendIncrementalUpdate, objectNumberFloor, type UpdateObject } from "./incrementalUpdate";
import { loadForWriting } from "./loadForWriting";
import { readCrossReference, type CrossReference } from "./pdfFile";
import { PdfLexer } from "./pdfSyntax";

interface Tracker {
  readonly base: Uint8Array;
  /** Every object the file had when loaded (or, read on demand, when first looked up), by its ref. */
  readonly original: Map<PDFRef, PDFObject>;
  readonly owner: Map<PDFObject, PDFRef>;
  readonly touched: Set<PDFObject>;
  /** Set when objects are read on demand through the file's own cross-reference data. */
  readonly xref?: CrossReference;
}

const trackers = new WeakMap<PDFDocument, Tracker>();

/** Adding an annotation to a page changes only its /Annots (the writer would also restructure its contents). */
function appendOnlyAnnots(node: PDFPageLeaf, ctx: PDFContext, owner: ReadonlyMap<PDFObject, PDFRef>): void {
  Object.defineProperty(node, "addAnnot", {
    configurable: true,
    value: (ref: PDFRef) => {
      const annots = node.lookupMaybe(PDFName.of("Annots"), PDFArray);
      if (annots && owner.has(annots)) annots.push(ref);
      else node.set(PDFName.of("Annots"), ctx.obj([...(annots?.asArray() ?? []), ref]));
    },
  });
}

function track(ctx: PDFContext, touched: Set<PDFObject>): void {
  // The object writer reports every change of a dictionary or array here.
  (ctx as { registerObjectChange: (obj: PDFObject) => void }).registerObjectChange = (obj) => void touched.add(obj);
}

/**
 * Reads only what the edits look up, through the file's cross-reference data, so the cost follows
 * the change rather than the file. Undefined when that data had to be rebuilt by scanning.
 */
function openOnDemand(bytes: Uint8Array): PDFDocument | undefined {
  const xref = readCrossReference(bytes);
  if (xref.rebuilt) return undefined;
  const original = new Map<PDFRef, PDFObject>();
  const owner = new Map<PDFObject, PDFRef>();
  const touched = new Set<PDFObject>();
  let ctx: PDFContext | undefined;
  const doc = openFileObjects(bytes, xref, (ref, obj) => {
    original.set(ref, obj);
    owner.set(obj, ref);
    if (obj instanceof PDFPageLeaf && ctx) appendOnlyAnnots(obj, ctx, owner);
  });
  ctx = doc.context;
  // Pages read before the context was known (the catalog's own look-ups read none, but be sure).
  for (const obj of original.values()) if (obj instanceof PDFPageLeaf) appendOnlyAnnots(obj, ctx, owner);
  track(ctx, touched);
  trackers.set(doc, { base: bytes, original, owner, touched, xref });
  return doc;
}

/**
 * Loads bytes for edits that will be appended. New objects get numbers above every number the
 * file uses. Objects are read on demand when the file's cross-reference data holds; otherwise
 * the whole file is loaded as for any edit.
 */
export async function loadForUpdate(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    const doc = openOnDemand(bytes);
    if (doc) return doc;
  } catch {
    // Anything the on-demand reader cannot follow gets the whole-file load below.
  }
  return loadWhole(bytes);
}

/** The whole file in the object writer, for files whose cross-reference data needed repair. */
export async function loadWhole(bytes: Uint8Array): Promise<PDFDocument> {
  const doc = await loadForWriting(bytes);
  const ctx = doc.context;
  const xref = readCrossReference(bytes);
  ctx.largestObjectNumber = Math.max(ctx.largestObjectNumber, objectNumberFloor(bytes, xref));
  const original = new Map<PDFRef, PDFObject>();
  const owner = new Map<PDFObject, PDFRef>();
  for (const [ref, obj] of ctx.enumerateIndirectObjects()) {
    original.set(ref, obj);
    owner.set(obj, ref);
  }
  const touched = new Set<PDFObject>();
  track(ctx, touched);
  for (const page of doc.getPages()) appendOnlyAnnots(page.node, ctx, owner);
  trackers.set(doc, { base: bytes, original, owner, touched });
  return doc;
}

/** How many objects `doc` has read from its file so far, or undefined when it was loaded whole. */
export function objectsReadOnDemand(doc: PDFDocument): number | undefined {
  const t = trackers.get(doc);
  return t?.xref ? t.original.size : undefined;
}

function contains(container: PDFObject, targets: ReadonlySet<PDFObject>, depth = 0): boolean {
  if (targets.has(container)) return true;
  if (depth > 64) return false;
  if (container instanceof PDFDict) return container.values().some((v) => contains(v, targets, depth + 1));
  if (container instanceof PDFArray) return container.asArray().some((v) => contains(v, targets, depth + 1));
  if (container instanceof PDFStream) return contains(container.dict, targets, depth + 1);
  return false;
}

/** The objects to append: new ones, replaced ones and those holding a changed dictionary or array. */
function changedRefs(ctx: PDFContext, t: Tracker): PDFRef[] {
  const out = new Set<PDFRef>();
  const direct = new Set<PDFObject>();
  for (const obj of t.touched) {
    const ref = t.owner.get(obj);
    if (ref) out.add(ref);
    else direct.add(obj);
  }
  for (const [ref, obj] of ctx.enumerateIndirectObjects()) {
    const before = t.original.get(ref);
    if (before !== obj) out.add(ref);
    else if (direct.size > 0 && !out.has(ref) && contains(obj, direct)) out.add(ref);
  }
  return [...out];
}

function serialize(obj: PDFObject): Uint8Array {
  const buffer = new Uint8Array(obj.sizeInBytes());
  obj.copyBytesInto(buffer, 0);
  return buffer;
}

/** The loaded bytes followed by one update holding the document's changes. */
export async function saveAsUpdate(doc: PDFDocument): Promise<Uint8Array> {
  const t = trackers.get(doc);
  if (!t) throw new Error("Not loaded for an update");
  // Fonts and pictures become objects here.
  await doc.flush();
  const ctx = doc.context;
  const objects: UpdateObject[] = [];
  for (const ref of changedRefs(ctx, t)) {
    const obj = ctx.lookup(ref);
    if (obj) objects.push({ num: ref.objectNumber, gen: ref.generationNumber, body: serialize(obj) });
  }
  if (objects.length === 0) return t.base;
  const update = appendIncrementalUpdate(t.base, objects, { size: ctx.largestObjectNumber + 1, xref: t.xref });
  if (t.xref) checkAppended(update.bytes, update.offsets);
  return update.bytes;
}

/**
 * The appended section read back as a reader would: its chain parses without repair and points
 * at every object written. Anything else stops the save before a file is touched.
 */
function checkAppended(bytes: Uint8Array, offsets: ReadonlyMap<number, number>): void {
  const xref = readCrossReference(bytes);
  const sound =
    !xref.rebuilt &&
    [...offsets].every(([num, offset]) => {
      const entry = xref.entries.get(num);
      if (entry?.type !== 1 || entry.offset !== offset) return false;
      const lexer = new PdfLexer(bytes, offset);
      return lexer.readUnsigned() === num && lexer.readUnsigned() !== undefined && lexer.tryWord("obj");
    });
  if (!sound) throw new Error("UNREADABLE_RESULT");
}
