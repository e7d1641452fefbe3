// Repairing a damaged file with the tolerant parser: the cross-reference rebuilt by scanning the
// objects where the tables fail, and the page tree rebuilt as one flat list of its pages, for
// files the engine refuses or reads with pages missing. Bounded everywhere: no input makes it loop.

import { decodeStreamData } from "./pdfFilters";
import { loadDocument, pdfVersion, readCrossReference, rebuildCrossReference, type CrossReference, type LoadedDocument } from "./pdfFile";
import { PdfDict, PdfRef, PdfStream, asInteger, dictOf, isName, pdfName, type IndirectObject, type PdfValue } from "./pdfObjects";
import { PdfLexer, PdfLimitError, readIndirectObject } from "./pdfSyntax";
import { writeDocument } from "./pdfWriter";

type Lookup = (num: number) => PdfValue | PdfStream | undefined;

/** A page of the rebuilt tree: its object, or null where the tree names an object that is gone. */
interface PageSlot {
  readonly num: number | null;
  /** What the page inherits from the nodes above it. */
  readonly inherited: ReadonlyMap<string, PdfValue>;
}

export interface PageTreeSurvey {
  readonly pages: readonly PageSlot[];
  /** A loop, a kid that is not a page, a missing page or a wrong /Count was met. */
  readonly damaged: boolean;
  /** The intermediate nodes the walk went through, root included. */
  readonly nodes: ReadonlySet<number>;
}

const INHERITED = ["Resources", "MediaBox", "CropBox", "Rotate"];
const MAX_DEPTH = 64;

const isPageNode = (d: PdfDict) => isName(d.get("Type"), "Page") || (!d.has("Type") && !d.has("Kids") && (d.has("Contents") || d.has("MediaBox")));
const isTreeNode = (d: PdfDict) => isName(d.get("Type"), "Pages") || (!d.has("Type") && d.has("Kids"));

/** Walks the page tree from the catalog, stepping over loops and strays instead of failing. */
export function walkPageTree(lookup: Lookup, root: PdfValue | undefined): PageTreeSurvey {
  const pages: PageSlot[] = [];
  const nodes = new Set<number>();
  const seenPages = new Set<number>();
  let damaged = false;
  const resolve = (v: PdfValue | undefined) => (v instanceof PdfRef ? lookup(v.num) : v);
  const catalog = dictOf(resolve(root));
  const top = catalog?.get("Pages");
  const topNode = top instanceof PdfRef ? dictOf(lookup(top.num)) : undefined;
  if (!(top instanceof PdfRef) || !topNode) return { pages, damaged: true, nodes };
  if (isPageNode(topNode)) {
    pages.push({ num: top.num, inherited: new Map() });
    return { pages, damaged: true, nodes };
  }

  const visit = (num: number, node: PdfDict, inheritedAbove: ReadonlyMap<string, PdfValue>, depth: number) => {
    nodes.add(num);
    const inherited = new Map(inheritedAbove);
    for (const key of INHERITED) if (node.has(key)) inherited.set(key, node.get(key)!);
    const before = pages.length;
    const kids = resolve(node.get("Kids"));
    if (!Array.isArray(kids)) damaged = true;
    for (const kid of Array.isArray(kids) ? kids : []) {
      if (!(kid instanceof PdfRef)) {
        damaged = true;
        continue;
      }
      const target = lookup(kid.num);
      if (target === undefined || target === null) {
        // The tree names a page that is gone: a blank page keeps the later pages' numbers.
        damaged = true;
        pages.push({ num: null, inherited });
        continue;
      }
      const dict = dictOf(target);
      if (dict && isTreeNode(dict) && !nodes.has(kid.num) && depth < MAX_DEPTH) visit(kid.num, dict, inherited, depth + 1);
      else if (dict && isPageNode(dict) && !seenPages.has(kid.num)) {
        seenPages.add(kid.num);
        pages.push({ num: kid.num, inherited });
      } else damaged = true;
    }
    if (resolve(node.get("Count")) !== pages.length - before) damaged = true;
  };
  visit(top.num, topNode, new Map(), 0);
  return { pages, damaged, nodes };
}

// ---- reading only what the walk needs -----------------------------------------------------------

/** Objects read on demand, so surveying a sound file costs a few objects, not the whole file. */
function lazyLookup(buf: Uint8Array, xref: CrossReference): Lookup {
  const cache = new Map<number, PdfValue | PdfStream | undefined>();
  const streams = new Map<number, Map<number, PdfValue> | null>();
  let rebuilt: CrossReference | null | undefined = xref.rebuilt ? xref : undefined;
  const rescan = () => {
    if (rebuilt === undefined) {
      try {
        rebuilt = rebuildCrossReference(buf);
      } catch {
        rebuilt = null;
      }
    }
    return rebuilt;
  };
  const at = (num: number, offset: number) => {
    try {
      const raw = readIndirectObject(buf, offset, (ref) => {
        const v = lookup(ref.num);
        return typeof v === "number" ? v : undefined;
      });
      return raw.num === num ? raw.value : undefined;
    } catch (e) {
      if (e instanceof PdfLimitError) throw e;
      return undefined;
    }
  };
  const membersOf = (streamNum: number) => {
    if (!streams.has(streamNum)) {
      streams.set(streamNum, null);
      const stream = lookup(streamNum);
      try {
        if (stream instanceof PdfStream) streams.set(streamNum, objectStreamMembers(stream));
      } catch (e) {
        if (e instanceof PdfLimitError) throw e;
      }
    }
    return streams.get(streamNum);
  };
  const lookup: Lookup = (num) => {
    if (cache.has(num)) return cache.get(num);
    cache.set(num, undefined); // a /Length that names its own stream reads as nothing
    const entry = xref.entries.get(num);
    let value: PdfValue | PdfStream | undefined;
    if (entry?.type === 1) value = at(num, entry.offset);
    else if (entry?.type === 2) value = membersOf(entry.stream)?.get(num);
    if (value === undefined && entry?.type !== 2) {
      const other = rescan()?.entries.get(num);
      if (other?.type === 1 && (entry?.type !== 1 || other.offset !== entry.offset)) value = at(num, other.offset);
    }
    cache.set(num, value);
    return value;
  };
  return lookup;
}

function objectStreamMembers(stream: PdfStream): Map<number, PdfValue> {
  const data = decodeStreamData(stream.dict, stream.data);
  const n = asInteger(stream.dict.get("N")) ?? 0;
  const first = asInteger(stream.dict.get("First")) ?? -1;
  const members = new Map<number, PdfValue>();
  if (first < 0 || first > data.length) return members;
  const header = new PdfLexer(data, 0, first);
  for (let i = 0; i < n && i < data.length; i++) {
    const num = header.readUnsigned();
    const offset = header.readUnsigned();
    if (num === undefined || offset === undefined) break;
    try {
      members.set(num, new PdfLexer(data, first + offset).readValue());
    } catch {
      /* a damaged member is left out */
    }
  }
  return members;
}

/** The page tree of the bytes as a tolerant reader sees it; null when not even a cross-reference can be made. */
export function surveyPageTree(buf: Uint8Array): PageTreeSurvey | null {
  try {
    const xref = readCrossReference(buf);
    return walkPageTree(lazyLookup(buf, xref), xref.trailer.get("Root"));
  } catch {
    return null;
  }
}

// ---- writing the repaired file ------------------------------------------------------------------

export interface RepairedFile {
  readonly bytes: Uint8Array;
  readonly pageCount: number;
}

/** Page objects in the order they stand in the file. */
function pagesInFileOrder(doc: LoadedDocument, xref: CrossReference): number[] {
  const position = (num: number): number => {
    const e = xref.entries.get(num);
    return e?.type === 1 ? e.offset : e?.type === 2 ? position(e.stream) + e.index / 1e6 : Number.MAX_SAFE_INTEGER;
  };
  const pages: number[] = [];
  for (const [num, object] of doc.objects) {
    const dict = dictOf(object.value);
    if (dict && isName(dict.get("Type"), "Page")) pages.push(num);
  }
  return pages.sort((a, b) => position(a) - position(b) || a - b);
}

const DEFAULT_MEDIA_BOX: PdfValue = [0, 0, 612, 792];

/**
 * The bytes rewritten whole: every object the tolerant reader finds, under a fresh cross-reference
 * table, with a flat page tree. The tree keeps its own order; when it is damaged, page objects it
 * does not reach follow in file order. Null when no page can be found.
 */
export function repairPdf(buf: Uint8Array): RepairedFile | null {
  // The tables may hold up yet describe less than the file has (a broken /Prev chain): a scan
  // of the whole file competes, and the reading that finds more pages wins.
  let best: RepairedFile | null = null;
  let tables: CrossReference | null = null;
  try {
    tables = readCrossReference(buf);
    best = rebuildFrom(buf, tables);
  } catch {
    /* the scan may still do */
  }
  if (!tables?.rebuilt) {
    try {
      const scanned = rebuildFrom(buf, rebuildCrossReference(buf));
      if (scanned && (!best || scanned.pageCount > best.pageCount)) best = scanned;
    } catch {
      /* nothing better */
    }
  }
  return best;
}

function rebuildFrom(buf: Uint8Array, xref: CrossReference): RepairedFile | null {
  const doc = loadDocument(buf, xref);
  // Members of an encrypted object stream are not encrypted one by one; written out alone they would be.
  if (xref.trailer.has("Encrypt") && doc.compressed.size > 0) return null;
  const lookup: Lookup = (num) => doc.objects.get(num)?.value;
  const survey = walkPageTree(lookup, xref.trailer.get("Root"));
  const slots: PageSlot[] = [...survey.pages];
  if (survey.damaged) {
    const reached = new Set(slots.map((s) => s.num));
    for (const num of pagesInFileOrder(doc, xref)) if (!reached.has(num)) slots.push({ num, inherited: new Map() });
  }
  if (slots.length === 0) return null;

  const objects = new Map<number, IndirectObject>(doc.objects);
  let next = Math.max(0, ...objects.keys()) + 1;
  const rootRef = xref.trailer.get("Root");
  const catalogNum = rootRef instanceof PdfRef && dictOf(objects.get(rootRef.num)?.value) ? rootRef.num : next++;
  const catalog = dictOf(objects.get(catalogNum)?.value) ?? new PdfDict(new Map([["Type", pdfName("Catalog")]]));
  for (const node of survey.nodes) objects.delete(node);
  const oldTop = catalog.get("Pages");
  const pagesNum = oldTop instanceof PdfRef && !slots.some((s) => s.num === oldTop.num) ? oldTop.num : next++;
  const pagesRef = new PdfRef(pagesNum, 0);

  const kids: PdfRef[] = [];
  let lastBox: PdfValue = DEFAULT_MEDIA_BOX;
  for (const slot of slots) {
    const object = slot.num === null ? undefined : objects.get(slot.num);
    const own = dictOf(object?.value);
    const entries = new Map<string, PdfValue>(own ? own.entries : [["Type", pdfName("Page")]]);
    for (const [key, value] of slot.inherited) if (!entries.has(key)) entries.set(key, value);
    if (!entries.has("MediaBox")) entries.set("MediaBox", lastBox);
    if (!entries.has("Resources")) entries.set("Resources", new PdfDict());
    lastBox = entries.get("MediaBox")!;
    entries.set("Parent", pagesRef);
    const num = object ? object.num : next++;
    const gen = object ? object.gen : 0;
    const dict = new PdfDict(entries);
    objects.set(num, { num, gen, value: object?.value instanceof PdfStream ? new PdfStream(dict, object.value.data) : dict });
    kids.push(new PdfRef(num, gen));
  }
  objects.set(pagesNum, {
    num: pagesNum,
    gen: 0,
    value: new PdfDict(
      new Map<string, PdfValue>([
        ["Type", pdfName("Pages")],
        ["Kids", kids],
        ["Count", kids.length],
      ]),
    ),
  });
  const catalogGen = objects.get(catalogNum)?.gen ?? 0;
  objects.set(catalogNum, { num: catalogNum, gen: catalogGen, value: catalog.with("Pages", pagesRef) });
  const trailer = xref.trailer.with("Root", new PdfRef(catalogNum, catalogGen));
  return { bytes: writeDocument({ version: pdfVersion(buf), trailer, objects: objects.values() }), pageCount: kids.length };
}
