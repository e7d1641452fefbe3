// Object-writer edits saved as an incremental update: the document is loaded as for any edit,
// the writer's changes are tracked object by object, and only the new and changed objects are
// appended to the unchanged bytes. Saving annotations into a signed file this way leaves every
// signature covering exactly what it signed.
import { PDFArray, PDFDict, PDFName, PDFRef, PDFStream, type PDFContext, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";
import { appendIncrementalUpdate, objectNumberFloor, type UpdateObject } from "./incrementalUpdate";
import { loadForWriting } from "./loadForWriting";
import { readCrossReference } from "./pdfFile";

interface Tracker {
  readonly base: Uint8Array;
  /** Every object the file had when loaded, by its ref. */
  readonly original: ReadonlyMap<PDFRef, PDFObject>;
  readonly owner: ReadonlyMap<PDFObject, PDFRef>;
  readonly touched: Set<PDFObject>;
}

const trackers = new WeakMap<PDFDocument, Tracker>();

/**
 * Loads bytes for edits that will be appended. New objects get numbers above every number the
 * file uses, and adding an annotation to a page changes only the page's /Annots (the object
 * writer would otherwise also restructure its contents and resources).
 */
export async function loadForUpdate(bytes: Uint8Array): Promise<PDFDocument> {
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
  // The object writer reports every change of a dictionary or array here.
  (ctx as { registerObjectChange: (obj: PDFObject) => void }).registerObjectChange = (obj) => void touched.add(obj);
  for (const page of doc.getPages()) {
    const node = page.node;
    Object.defineProperty(node, "addAnnot", {
      configurable: true,
      value: (ref: PDFRef) => {
        const annots = node.lookupMaybe(PDFName.of("Annots"), PDFArray);
        if (annots && owner.has(annots)) annots.push(ref);
        else node.set(PDFName.of("Annots"), ctx.obj([...(annots?.asArray() ?? []), ref]));
      },
    });
  }
  trackers.set(doc, { base: bytes, original, owner, touched });
  return doc;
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
  return appendIncrementalUpdate(t.base, objects, { size: ctx.largestObjectNumber + 1 }).bytes;
}
