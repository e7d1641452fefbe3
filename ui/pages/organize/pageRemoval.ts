// Removing pages so that nothing of them stays in the file: their annotations, the form fields
// whose widgets they held, the structure elements of their content, and every destination that
// pointed at them. What is left unreachable is collected when the document is saved.
import { PDFArray, PDFDict, PDFName, PDFNull, PDFNumber, PDFRef, PDFStream, type PDFContext, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";

const N = (name: string) => PDFName.of(name);

function resolve(ctx: PDFContext, obj: PDFObject | undefined): PDFObject | undefined {
  return obj instanceof PDFRef ? ctx.lookup(obj) : obj;
}

function refsIn(ctx: PDFContext, obj: PDFObject | undefined): PDFRef[] {
  const array = resolve(ctx, obj);
  if (!(array instanceof PDFArray)) return [];
  return array.asArray().filter((item): item is PDFRef => item instanceof PDFRef);
}

function kidsOf(ctx: PDFContext, dict: PDFDict, key = "K"): PDFObject[] {
  const value = dict.get(N(key));
  if (value === undefined) return [];
  const resolved = resolve(ctx, value);
  return resolved instanceof PDFArray ? resolved.asArray() : [value];
}

/** A destination array, an action going to one, or a dictionary holding one under /D. */
function pointsAtGone(ctx: PDFContext, value: PDFObject | undefined, gonePages: Set<PDFRef>, depth = 0): boolean {
  const target = resolve(ctx, value);
  if (target instanceof PDFArray) {
    const first = target.size() > 0 ? target.get(0) : undefined;
    return first instanceof PDFRef && gonePages.has(first);
  }
  if (target instanceof PDFDict && depth < 2) {
    const kind = target.get(N("S"));
    if (kind !== undefined && kind !== N("GoTo")) return false;
    return pointsAtGone(ctx, target.get(N("D")), gonePages, depth + 1);
  }
  return false;
}

interface Removal {
  readonly ctx: PDFContext;
  readonly pages: Set<PDFRef>;
  /** Pages, their annotations, and fields and structure elements that went with them. */
  readonly gone: Set<PDFRef>;
  readonly structParents: Set<number>;
}

function collectPage(removal: Removal, page: PDFDict): void {
  const { ctx, gone, structParents } = removal;
  const key = page.get(N("StructParents"));
  if (key instanceof PDFNumber) structParents.add(key.asNumber());
  for (const ref of refsIn(ctx, page.get(N("Annots")))) {
    gone.add(ref);
    const annot = ctx.lookup(ref);
    const own = annot instanceof PDFDict ? annot.get(N("StructParent")) : undefined;
    if (own instanceof PDFNumber) structParents.add(own.asNumber());
    // A popup belongs to its markup and goes with it.
    const popup = annot instanceof PDFDict ? annot.get(N("Popup")) : undefined;
    if (popup instanceof PDFRef) gone.add(popup);
  }
}

/** Drops the field entries whose widgets went; a field left without kids goes too. */
function pruneFields(removal: Removal, array: PDFArray): void {
  const { ctx, gone } = removal;
  for (let i = array.size() - 1; i >= 0; i--) {
    const item = array.get(i);
    if (item instanceof PDFRef && gone.has(item)) {
      array.remove(i);
      continue;
    }
    const field = resolve(ctx, item);
    if (!(field instanceof PDFDict)) continue;
    const kids = resolve(ctx, field.get(N("Kids")));
    if (!(kids instanceof PDFArray) || kids.size() === 0) continue;
    pruneFields(removal, kids);
    if (kids.size() === 0) {
      if (item instanceof PDFRef) gone.add(item);
      array.remove(i);
    }
  }
}

function isStructElement(ctx: PDFContext, obj: PDFObject | undefined): obj is PDFDict {
  const dict = resolve(ctx, obj);
  if (!(dict instanceof PDFDict)) return false;
  const type = dict.get(N("Type"));
  return dict.has(N("S")) && (type === undefined || type === N("StructElem"));
}

/**
 * Keeps the parts of a structure element that lie on remaining pages. Returns false when nothing
 * of it remains, so its parent drops it.
 */
function pruneElement(removal: Removal, element: PDFDict, inheritedPage: PDFObject | undefined, depth: number): boolean {
  const { ctx, pages, gone } = removal;
  const own = element.get(N("Pg"));
  const page = own ?? inheritedPage;
  const onGonePage = (pg: PDFObject | undefined) => pg instanceof PDFRef && pages.has(pg);
  const value = element.get(N("K"));
  if (value === undefined || depth > 200) return !onGonePage(page);
  const kids = kidsOf(ctx, element);
  const kept: PDFObject[] = [];
  for (const kid of kids) {
    if (kid instanceof PDFNumber) {
      if (!onGonePage(page)) kept.push(kid);
      continue;
    }
    if (kid instanceof PDFRef && gone.has(kid)) continue;
    const dict = resolve(ctx, kid);
    if (!(dict instanceof PDFDict)) {
      kept.push(kid);
      continue;
    }
    const type = dict.get(N("Type"));
    if (type === N("MCR") || type === N("OBJR")) {
      const obj = dict.get(N("Obj"));
      const goneObject = obj instanceof PDFRef && gone.has(obj);
      if (!goneObject && !onGonePage(dict.get(N("Pg")) ?? page)) kept.push(kid);
      continue;
    }
    if (isStructElement(ctx, dict)) {
      if (pruneElement(removal, dict, page, depth + 1)) kept.push(kid);
      else if (kid instanceof PDFRef) gone.add(kid);
      continue;
    }
    kept.push(kid);
  }
  if (kids.length > 0 && kept.length === 0) return false;
  if (kept.length !== kids.length) element.set(N("K"), ctx.obj(kept));
  // Its remaining kids name their own pages.
  if (onGonePage(own)) element.delete(N("Pg"));
  return true;
}

/** Walks a number or name tree and removes the pairs `drop` picks. */
function pruneTree(ctx: PDFContext, node: PDFDict, pairsKey: "Nums" | "Names", drop: (key: PDFObject, value: PDFObject) => boolean, depth = 0): void {
  if (depth > 50) return;
  const pairs = resolve(ctx, node.get(N(pairsKey)));
  if (pairs instanceof PDFArray) {
    for (let i = pairs.size() - 2; i >= 0; i -= 2) {
      if (drop(pairs.get(i), pairs.get(i + 1))) {
        pairs.remove(i + 1);
        pairs.remove(i);
      }
    }
  }
  for (const kid of refsIn(ctx, node.get(N("Kids")))) {
    const child = ctx.lookup(kid);
    if (child instanceof PDFDict) pruneTree(ctx, child, pairsKey, drop, depth + 1);
  }
}

function pruneStructure(removal: Removal, root: PDFDict): void {
  const { ctx, gone, structParents } = removal;
  const tree = resolve(ctx, root.get(N("StructTreeRoot")));
  if (!(tree instanceof PDFDict)) return;
  const kids = kidsOf(ctx, tree);
  const kept = kids.filter((kid) => {
    if (!isStructElement(ctx, kid)) return true;
    const keep = pruneElement(removal, resolve(ctx, kid) as PDFDict, undefined, 0);
    if (!keep && kid instanceof PDFRef) gone.add(kid);
    return keep;
  });
  if (kept.length !== kids.length) tree.set(N("K"), ctx.obj(kept));
  const parentTree = resolve(ctx, tree.get(N("ParentTree")));
  if (parentTree instanceof PDFDict) {
    pruneTree(ctx, parentTree, "Nums", (key, value) => {
      if (key instanceof PDFNumber && structParents.has(key.asNumber())) return true;
      if (value instanceof PDFRef && gone.has(value)) return true;
      // Entries of remaining pages may still list elements that went with the others.
      const list = resolve(ctx, value);
      if (list instanceof PDFArray) {
        for (let i = 0; i < list.size(); i++) {
          const item = list.get(i);
          if (item instanceof PDFRef && gone.has(item)) list.set(i, PDFNull);
        }
      }
      return false;
    });
  }
  const ids = resolve(ctx, tree.get(N("IDTree")));
  if (ids instanceof PDFDict) pruneTree(ctx, ids, "Names", (_, value) => value instanceof PDFRef && gone.has(value));
}

function pruneNamedDestinations(removal: Removal, root: PDFDict): void {
  const { ctx, pages } = removal;
  const old = resolve(ctx, root.get(N("Dests")));
  if (old instanceof PDFDict) {
    for (const [key, value] of old.entries()) if (pointsAtGone(ctx, value, pages)) old.delete(key);
  }
  const names = resolve(ctx, root.get(N("Names")));
  const tree = names instanceof PDFDict ? resolve(ctx, names.get(N("Dests"))) : undefined;
  if (tree instanceof PDFDict) pruneTree(ctx, tree, "Names", (_, value) => pointsAtGone(ctx, value, pages));
}

/**
 * Cuts every remaining reference to what went: a key whose value is a gone object or a
 * destination on a gone page is deleted (an outline item keeps its title and loses its target),
 * and a gone object is taken out of any array.
 */
function cutReferences(removal: Removal): void {
  const { ctx, pages, gone } = removal;
  const seen = new Set<PDFRef>();
  const stack: PDFObject[] = [];
  const { Root, Info } = ctx.trailerInfo;
  for (const start of [Root, Info]) if (start) stack.push(start);
  while (stack.length) {
    const obj = stack.pop();
    if (obj instanceof PDFRef) {
      if (seen.has(obj) || gone.has(obj)) continue;
      seen.add(obj);
      const target = ctx.lookup(obj);
      if (target) stack.push(target);
    } else if (obj instanceof PDFDict) {
      for (const [key, value] of obj.entries()) {
        if ((value instanceof PDFRef && gone.has(value)) || (key !== N("Kids") && pointsAtGone(ctx, value, pages))) {
          obj.delete(key);
        } else {
          stack.push(value);
        }
      }
    } else if (obj instanceof PDFArray) {
      for (let i = obj.size() - 1; i >= 0; i--) {
        const item = obj.get(i);
        if (item instanceof PDFRef && gone.has(item)) obj.remove(i);
        else stack.push(item);
      }
    } else if (obj instanceof PDFStream) {
      stack.push(obj.dict);
    }
  }
}

/**
 * Removes the given 1-based pages. Their objects become unreachable and are collected when the
 * document is saved with `saveCollected`.
 */
export function removePagesCleanly(doc: PDFDocument, pageNumbers: readonly number[]): void {
  const ctx = doc.context;
  const sorted = [...new Set(pageNumbers)].sort((a, b) => b - a);
  if (sorted.length === 0) return;
  const all = doc.getPages();
  const removal: Removal = { ctx, pages: new Set(), gone: new Set(), structParents: new Set() };
  for (const number of sorted) {
    const page = all[number - 1];
    removal.pages.add(page.ref);
    removal.gone.add(page.ref);
    collectPage(removal, page.node);
  }
  for (const number of sorted) doc.removePage(number - 1);
  const root = doc.catalog;
  const form = resolve(ctx, root.get(N("AcroForm")));
  const fields = form instanceof PDFDict ? resolve(ctx, form.get(N("Fields"))) : undefined;
  if (fields instanceof PDFArray) pruneFields(removal, fields);
  pruneStructure(removal, root);
  pruneNamedDestinations(removal, root);
  cutReferences(removal);
}
