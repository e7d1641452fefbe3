// Copying every page of one document into another. Objects are copied once each, references
// between the copied pages (links, widgets) point at the new pages, and nothing outside the pages
// (the other file's page tree, outline, structure) comes along.
import { PDFArray, PDFDict, PDFName, PDFPage, PDFPageLeaf, PDFRawStream, PDFRef, PDFStream, type PDFContext, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";

const N = (name: string) => PDFName.of(name);
const INHERITED = ["Resources", "MediaBox", "CropBox", "Rotate"];
// Keys that tie a page to its old document's page tree and structure tree.
const PAGE_DROPPED = new Set(["Parent", "StructParents", "B"]);

class Copier {
  private readonly map = new Map<PDFRef, PDFRef>();

  constructor(
    private readonly from: PDFContext,
    private readonly to: PDFContext,
  ) {}

  reserve(source: PDFRef): PDFRef {
    const ref = this.to.nextRef();
    this.map.set(source, ref);
    return ref;
  }

  ref(source: PDFRef): PDFRef {
    const known = this.map.get(source);
    if (known) return known;
    const ref = this.reserve(source);
    const target = this.from.lookup(source);
    if (target !== undefined) this.to.assign(ref, this.value(target));
    return ref;
  }

  value(obj: PDFObject): PDFObject {
    if (obj instanceof PDFRef) return this.ref(obj);
    if (obj instanceof PDFDict) return this.dict(obj);
    if (obj instanceof PDFArray) {
      const array = PDFArray.withContext(this.to);
      for (const item of obj.asArray()) array.push(this.value(item));
      return array;
    }
    if (obj instanceof PDFRawStream) return PDFRawStream.of(this.dict(obj.dict), obj.contents);
    if (obj instanceof PDFStream) {
      const raw = obj.getContents();
      const dict = this.dict(obj.dict);
      return PDFRawStream.of(dict, raw);
    }
    return obj;
  }

  dict(obj: PDFDict, skip?: Set<string>): PDFDict {
    const dict = PDFDict.withContext(this.to);
    for (const [key, value] of obj.entries()) {
      if (skip?.has(key.decodeText())) continue;
      // An annotation's structure link means nothing in the new file.
      if (key === N("StructParent")) continue;
      dict.set(key, this.value(value));
    }
    return dict;
  }
}

/** Copies every page of `source` into `target` before 0-based `index`; returns the count. */
export function insertAllPages(target: PDFDocument, source: PDFDocument, index: number): number {
  const copier = new Copier(source.context, target.context);
  const pages = source.getPages();
  // Reserved first, so links and widgets among the copied pages find them.
  const refs = pages.map((page) => copier.reserve(page.ref));
  pages.forEach((page, i) => {
    const leaf = copier.dict(page.node, PAGE_DROPPED);
    for (const name of INHERITED) {
      const inherited = page.node.getInheritableAttribute(N(name));
      if (!leaf.has(N(name)) && inherited !== undefined) leaf.set(N(name), copier.value(inherited));
    }
    const node = PDFPageLeaf.fromMapWithContext(new Map(leaf.entries()), target.context);
    target.context.assign(refs[i], node);
    target.insertPage(index + i, PDFPage.of(node, refs[i], target));
  });
  linkFields(target, source, copier);
  return pages.length;
}

/** The copied widgets' fields join the target's form so they stay fillable. */
function linkFields(target: PDFDocument, source: PDFDocument, copier: Copier): void {
  const fromForm = source.catalog.lookupMaybe(N("AcroForm"), PDFDict);
  const fields = fromForm?.lookupMaybe(N("Fields"), PDFArray);
  if (!fromForm || !fields || fields.size() === 0) return;
  let form = target.catalog.lookupMaybe(N("AcroForm"), PDFDict);
  if (!form) {
    form = target.context.obj({ Fields: [] });
    target.catalog.set(N("AcroForm"), target.context.register(form));
  }
  let own = form.lookupMaybe(N("Fields"), PDFArray);
  if (!own) {
    own = target.context.obj([]);
    form.set(N("Fields"), own);
  }
  for (const field of fields.asArray()) own.push(copier.value(field));
  for (const key of ["DR", "DA", "NeedAppearances"]) {
    const value = fromForm.get(N(key));
    if (value !== undefined && !form.has(N(key))) form.set(N(key), copier.value(value));
  }
}
