// Redaction by pictures: each listed page keeps only a picture of itself with the marked areas
// painted black. Everything that could still carry the page's old text goes: its content,
// resources, keys outside a short list, its form fields, its structure elements and their
// ParentTree entries, and the annotations drawn into the picture. XFA goes from the whole file.
import {
  PDFArray,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRef,
  PDFString,
  type PDFContext,
  type PDFDocument,
  type PDFObject,
  type PDFPage,
} from "@cantoo/pdf-lib";
import { loadForWriting } from "./loadForWriting";
import { dropUnreachable } from "./saveCollected";

export interface AreaRect {
  readonly x1: number;
  readonly y1: number;
  readonly x2: number;
  readonly y2: number;
}

export interface PagePicture {
  /** 1-based. */
  readonly page: number;
  /** The page rendered unrotated over its view box, areas already black. */
  readonly jpeg: Uint8Array;
  readonly rects: readonly AreaRect[];
}

export interface OutsideClearing {
  /** Outline titles holding any of these (case-insensitive) become "…". */
  readonly outlineWords: readonly string[];
  /** Document information entries and XMP metadata holding any of these are removed. */
  readonly metadataWords: readonly string[];
}

/** A page that keeps its text: `cut` removes what lies in the areas from its content. */
export interface TextCuts {
  readonly pages: ReadonlyMap<number, readonly AreaRect[]>;
  cut(ctx: PDFContext, page: PDFPage, rects: readonly AreaRect[]): Promise<void>;
}

const KEEP_PAGE_KEYS = new Set(["Type", "Parent", "MediaBox", "CropBox", "Rotate", "Resources", "Contents", "Annots"]);
const STRUCT_TEXT_KEYS = ["Alt", "ActualText", "E", "T", "Lang"];
const MAX_DEPTH = 256;

const n = (name: string) => PDFName.of(name);

function numbersOf(ctx: PDFContext, obj: PDFObject | undefined): number[] | null {
  const arr = obj ? ctx.lookup(obj) : undefined;
  if (!(arr instanceof PDFArray)) return null;
  const out = arr.asArray().map((v) => ctx.lookup(v));
  return out.every((v) => v instanceof PDFNumber) ? out.map((v) => (v as PDFNumber).asNumber()) : null;
}

function boxOf(ctx: PDFContext, obj: PDFObject | undefined): AreaRect | null {
  const v = numbersOf(ctx, obj);
  if (!v || v.length < 4) return null;
  return { x1: Math.min(v[0], v[2]), y1: Math.min(v[1], v[3]), x2: Math.max(v[0], v[2]), y2: Math.max(v[1], v[3]) };
}

/** The engine's view box: the crop box clipped to the media box. */
export function viewBox(media: AreaRect, crop: AreaRect | null): AreaRect {
  if (!crop) return media;
  const box = { x1: Math.max(media.x1, crop.x1), y1: Math.max(media.y1, crop.y1), x2: Math.min(media.x2, crop.x2), y2: Math.min(media.y2, crop.y2) };
  return box.x2 > box.x1 && box.y2 > box.y1 ? box : media;
}

export function overlaps(a: AreaRect, b: AreaRect): boolean {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

function textOf(obj: PDFObject | undefined): string {
  return obj instanceof PDFString || obj instanceof PDFHexString ? obj.decodeText() : "";
}

function refsIn(ctx: PDFContext, obj: PDFObject | undefined): PDFObject[] {
  const v = obj instanceof PDFRef ? (ctx.lookup(obj) ?? obj) : obj;
  return v instanceof PDFArray ? v.asArray() : v ? [obj as PDFObject] : [];
}

function sameRef(a: PDFObject | undefined, set: ReadonlySet<string>): boolean {
  return a instanceof PDFRef && set.has(a.toString());
}

/** Removes the given widgets from the field tree, and parents left without kids. */
function pruneFields(ctx: PDFContext, acro: PDFDict, widgets: ReadonlySet<string>): void {
  const prune = (kids: PDFArray, depth: number): PDFArray => {
    const kept: PDFObject[] = [];
    for (const kid of kids.asArray()) {
      if (sameRef(kid, widgets)) continue;
      const dict = ctx.lookup(kid);
      if (dict instanceof PDFDict && depth < MAX_DEPTH) {
        const sub = dict.lookup(n("Kids"));
        if (sub instanceof PDFArray && sub.size() > 0) {
          const left = prune(sub, depth + 1);
          if (left.size() === 0) continue;
          dict.set(n("Kids"), left);
        }
      }
      kept.push(kid);
    }
    return ctx.obj(kept) as PDFArray;
  };
  const fields = acro.lookup(n("Fields"));
  if (fields instanceof PDFArray) acro.set(n("Fields"), prune(fields, 0));
  // Calculation order may only name fields that are left.
  const order = acro.lookup(n("CO"));
  if (order instanceof PDFArray) {
    const alive = new Set<string>();
    const walk = (arr: PDFArray, depth: number) => {
      for (const kid of arr.asArray()) {
        if (kid instanceof PDFRef) alive.add(kid.toString());
        const dict = ctx.lookup(kid);
        const sub = dict instanceof PDFDict ? dict.lookup(n("Kids")) : undefined;
        if (sub instanceof PDFArray && depth < MAX_DEPTH) walk(sub, depth + 1);
      }
    };
    const now = acro.lookup(n("Fields"));
    if (now instanceof PDFArray) walk(now, 0);
    const kept = order.asArray().filter((r) => sameRef(r, alive));
    if (kept.length > 0) acro.set(n("CO"), ctx.obj(kept));
    else acro.delete(n("CO"));
  }
}

/**
 * Removes from the structure tree what belongs to the pages: marked content on them, object
 * references to them or to removed annotations, elements left empty, and the texts of elements
 * that sit on them.
 */
function pruneStructure(ctx: PDFContext, root: PDFDict, pages: ReadonlySet<string>, annots: ReadonlySet<string>, parentKeys: ReadonlySet<number>): void {
  const seen = new Set<PDFDict>();
  const clean = (elem: PDFDict, pgAbove: PDFObject | undefined, depth: number): boolean => {
    if (seen.has(elem) || depth > MAX_DEPTH) return true;
    seen.add(elem);
    const pg = elem.get(n("Pg")) ?? pgAbove;
    const onPage = sameRef(pg, pages);
    if (onPage) for (const key of STRUCT_TEXT_KEYS) elem.delete(n(key));
    const k = elem.get(n("K"));
    if (k === undefined) return !onPage;
    const kids = refsIn(ctx, k);
    const kept: PDFObject[] = [];
    for (const kid of kids) {
      const v = ctx.lookup(kid);
      if (v instanceof PDFNumber) {
        if (!onPage) kept.push(kid);
        continue;
      }
      if (!(v instanceof PDFDict)) continue;
      const type = v.lookup(n("Type"));
      const kidPg = v.get(n("Pg")) ?? pg;
      if (type === n("MCR")) {
        if (!sameRef(kidPg, pages)) kept.push(kid);
      } else if (type === n("OBJR")) {
        if (!sameRef(kidPg, pages) && !sameRef(v.get(n("Obj")), annots)) kept.push(kid);
      } else if (clean(v, pg, depth + 1)) {
        kept.push(kid);
      }
    }
    if (kept.length === 0) {
      elem.delete(n("K"));
      return false;
    }
    elem.set(n("K"), kept.length === 1 && !(ctx.lookup(kept[0]) instanceof PDFNumber) ? kept[0] : ctx.obj(kept));
    return true;
  };
  const top = root.get(n("K"));
  if (top !== undefined) {
    const kept = refsIn(ctx, top).filter((kid) => {
      const v = ctx.lookup(kid);
      return v instanceof PDFDict && clean(v, undefined, 0);
    });
    if (kept.length > 0) root.set(n("K"), ctx.obj(kept));
    else root.delete(n("K"));
  }
  // The ParentTree becomes one flat number tree without the pages' entries.
  const tree = root.lookup(n("ParentTree"));
  if (tree instanceof PDFDict) {
    const pairs: PDFObject[] = [];
    const walk = (node: PDFDict, depth: number) => {
      const nums = node.lookup(n("Nums"));
      if (nums instanceof PDFArray) {
        const list = nums.asArray();
        for (let i = 0; i + 1 < list.length; i += 2) {
          const key = ctx.lookup(list[i]);
          if (key instanceof PDFNumber && !parentKeys.has(key.asNumber())) pairs.push(key, list[i + 1]);
        }
      }
      const kids = node.lookup(n("Kids"));
      if (kids instanceof PDFArray && depth < MAX_DEPTH) {
        for (const kid of kids.asArray()) {
          const d = ctx.lookup(kid);
          if (d instanceof PDFDict) walk(d, depth + 1);
        }
      }
    };
    walk(tree, 0);
    root.set(n("ParentTree"), ctx.obj({ Nums: pairs }));
  }
}

function clearOutside(doc: PDFDocument, clearing: OutsideClearing): void {
  const ctx = doc.context;
  const holds = (text: string, words: readonly string[]) => {
    const low = text.normalize("NFKC").toLowerCase();
    return words.some((w) => w && low.includes(w.normalize("NFKC").toLowerCase()));
  };
  if (clearing.outlineWords.length > 0) {
    const seen = new Set<PDFDict>();
    const visit = (item: PDFObject | undefined, depth: number) => {
      for (let node = item ? ctx.lookup(item) : undefined; node instanceof PDFDict && !seen.has(node) && depth < MAX_DEPTH; ) {
        seen.add(node);
        if (holds(textOf(node.lookup(n("Title"))), clearing.outlineWords)) node.set(n("Title"), PDFString.of("…"));
        visit(node.get(n("First")), depth + 1);
        const next: PDFObject | undefined = node.get(n("Next"));
        node = next ? ctx.lookup(next) : undefined;
      }
    };
    const outlines = doc.catalog.lookup(n("Outlines"));
    if (outlines instanceof PDFDict) visit(outlines.get(n("First")), 0);
  }
  if (clearing.metadataWords.length > 0) {
    const info = ctx.trailerInfo.Info ? ctx.lookup(ctx.trailerInfo.Info) : undefined;
    if (info instanceof PDFDict) {
      for (const key of info.keys()) if (holds(textOf(info.lookup(key)), clearing.metadataWords)) info.delete(key);
    }
    // XMP repeats the information entries; it goes as a whole.
    doc.catalog.delete(n("Metadata"));
  }
}

/**
 * Replaces the listed pages by their pictures; plain bytes in, plain bytes out. Pages in `cuts`
 * keep their content less the areas, and lose only the annotations that reach into the areas;
 * the rest of the cleaning is the same for both kinds.
 */
export async function rewritePagesAsPictures(plain: Uint8Array, pictures: readonly PagePicture[], clearing?: OutsideClearing, cuts?: TextCuts): Promise<Uint8Array> {
  const doc = await loadForWriting(plain);
  const ctx = doc.context;
  const pages = doc.getPages();
  const pageRefs = new Set<string>();
  for (const number of [...pictures.map((p) => p.page), ...(cuts?.pages.keys() ?? [])]) {
    const page = pages[number - 1];
    if (!page) throw new Error("NO_PAGE");
    pageRefs.add(page.ref.toString());
  }
  const removedAnnots = new Set<string>();
  const widgets = new Set<string>();
  const parentKeys = new Set<number>();

  for (const [number, rects] of cuts?.pages ?? []) {
    const page = pages[number - 1];
    const node = page.node;
    const structParents = node.lookup(n("StructParents"));
    if (structParents instanceof PDFNumber) parentKeys.add(structParents.asNumber());
    const kept: PDFObject[] = [];
    for (const ref of refsIn(ctx, node.get(n("Annots")))) {
      const annot = ctx.lookup(ref);
      if (!(annot instanceof PDFDict)) continue;
      const rect = boxOf(ctx, annot.get(n("Rect")));
      const sp = annot.lookup(n("StructParent"));
      if (sp instanceof PDFNumber) parentKeys.add(sp.asNumber());
      annot.delete(n("StructParent"));
      // Popups go with their parents; an annotation without a box counts as reaching the areas.
      if (annot.lookup(n("Subtype")) === n("Popup")) continue;
      if (rect && !rects.some((r) => overlaps(r, rect))) {
        kept.push(ref);
        continue;
      }
      if (ref instanceof PDFRef) removedAnnots.add(ref.toString());
      if (annot.lookup(n("Subtype")) === n("Widget") && ref instanceof PDFRef) widgets.add(ref.toString());
    }
    for (const ref of kept) (ctx.lookup(ref) as PDFDict).delete(n("Popup"));
    await cuts!.cut(ctx, page, rects);
    for (const key of node.keys()) if (!KEEP_PAGE_KEYS.has(key.decodeText()) && key.decodeText() !== "Group") node.delete(key);
    if (kept.length > 0) node.set(n("Annots"), ctx.obj(kept));
    else node.delete(n("Annots"));
  }

  for (const picture of pictures) {
    const page = pages[picture.page - 1];
    const node = page.node;
    const media = boxOf(ctx, node.MediaBox()) ?? { x1: 0, y1: 0, x2: 612, y2: 792 };
    const box = viewBox(media, boxOf(ctx, node.CropBox()));
    const rotation = ((page.getRotation().angle % 360) + 360) % 360;
    const structParents = node.lookup(n("StructParents"));
    if (structParents instanceof PDFNumber) parentKeys.add(structParents.asNumber());

    // Links beside the areas keep working; everything else was painted into the picture or goes.
    const kept: PDFObject[] = [];
    for (const ref of refsIn(ctx, node.get(n("Annots")))) {
      const annot = ctx.lookup(ref);
      if (!(annot instanceof PDFDict)) continue;
      const rect = boxOf(ctx, annot.get(n("Rect")));
      const isLink = annot.lookup(n("Subtype")) === n("Link");
      if (isLink && rect && !picture.rects.some((r) => overlaps(r, rect))) {
        annot.delete(n("Contents"));
        annot.delete(n("StructParent"));
        kept.push(ref);
        continue;
      }
      if (ref instanceof PDFRef) removedAnnots.add(ref.toString());
      if (annot.lookup(n("Subtype")) === n("Widget") && ref instanceof PDFRef) widgets.add(ref.toString());
      const sp = annot.lookup(n("StructParent"));
      if (sp instanceof PDFNumber) parentKeys.add(sp.asNumber());
    }

    const image = await doc.embedJpg(picture.jpeg);
    const w = box.x2 - box.x1;
    const h = box.y2 - box.y1;
    const contents = ctx.register(ctx.flateStream(`q ${w} 0 0 ${h} ${box.x1} ${box.y1} cm /Im0 Do Q`));
    for (const key of node.keys()) if (!KEEP_PAGE_KEYS.has(key.decodeText())) node.delete(key);
    node.set(n("MediaBox"), ctx.obj([box.x1, box.y1, box.x2, box.y2]));
    node.set(n("CropBox"), ctx.obj([box.x1, box.y1, box.x2, box.y2]));
    if (rotation) node.set(n("Rotate"), ctx.obj(rotation));
    else node.delete(n("Rotate"));
    node.set(n("Resources"), ctx.obj({ XObject: { Im0: image.ref } }));
    node.set(n("Contents"), contents);
    if (kept.length > 0) node.set(n("Annots"), ctx.obj(kept));
    else node.delete(n("Annots"));
  }

  const acro = doc.catalog.lookup(n("AcroForm"));
  if (acro instanceof PDFDict) {
    acro.delete(n("XFA"));
    pruneFields(ctx, acro, widgets);
  }
  doc.catalog.delete(n("NeedsRendering"));
  const structRoot = doc.catalog.lookup(n("StructTreeRoot"));
  if (structRoot instanceof PDFDict) pruneStructure(ctx, structRoot, pageRefs, removedAnnots, parentKeys);
  if (clearing) clearOutside(doc, clearing);

  await doc.flush();
  dropUnreachable(ctx);
  return doc.save({ useObjectStreams: false });
}
