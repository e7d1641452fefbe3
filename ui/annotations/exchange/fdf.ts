// Comment exchange in FDF: every comment of a document out to an FDF file, and the comments of an
// FDF file into a document. Threads survive both ways through /IRT; what comes in is only markup,
// stripped of actions and bounded in size.
import {
  PDFArray,
  PDFContext,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFObjectCopier,
  PDFParser,
  PDFRef,
  PDFStream,
  PDFString,
  PDFWriter,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { saveWithoutObjectStreams } from "../comments/replyWriter";

const NOT_COMMENTS = new Set(["Link", "Widget", "Popup"]);

/** What an import accepts: markup only. Popups are left out because their parents lose them. */
export const IMPORTED_SUBTYPES: ReadonlySet<string> = new Set([
  "Text",
  "FreeText",
  "Line",
  "Square",
  "Circle",
  "Polygon",
  "PolyLine",
  "Highlight",
  "Underline",
  "Squiggly",
  "StrikeOut",
  "Stamp",
  "Caret",
  "Ink",
  "FileAttachment",
]);

export const FDF_LIMITS = {
  bytes: 64 * 1024 * 1024,
  annotations: 20_000,
  /** Objects one annotation may bring along (appearances, fonts, attached files). */
  objectsPerAnnotation: 2_000,
  objects: 200_000,
  streamBytes: 16 * 1024 * 1024,
};

// Keys that run something or hide content behind a condition; dropped wherever they appear.
const ACTIVE_KEYS = ["A", "AA", "JS", "OC", "Next"];
const ACTION_TYPES = new Set([
  "GoTo", "GoToR", "GoToE", "GoToDp", "Launch", "Thread", "URI", "Sound", "Movie", "Hide", "Named", "SubmitForm", "ResetForm",
  "ImportData", "JavaScript", "SetOCGState", "Rendition", "Trans", "GoTo3DView", "RichMediaExecute",
]);
const enc = new TextEncoder();

function isAction(obj: PDFObject | undefined): boolean {
  if (!(obj instanceof PDFDict)) return false;
  if (obj.has(PDFName.of("JS")) || obj.lookupMaybe(PDFName.of("Type"), PDFName)?.decodeText() === "Action") return true;
  const s = obj.lookupMaybe(PDFName.of("S"), PDFName)?.decodeText();
  return s !== undefined && ACTION_TYPES.has(s);
}

function subtypeOf(dict: PDFDict): string {
  return dict.lookupMaybe(PDFName.of("Subtype"), PDFName)?.decodeText() ?? "";
}

function textOf(obj: PDFObject | undefined): string | undefined {
  return obj instanceof PDFString || obj instanceof PDFHexString ? obj.decodeText() : undefined;
}

/** Each annotation of each page, as its reference (when it has one) and dictionary. */
function* pageAnnotations(ctx: PDFContext, pages: readonly { node: PDFDict }[]): Generator<{ page: number; ref?: PDFRef; dict: PDFDict }> {
  for (let i = 0; i < pages.length; i++) {
    const annots = pages[i].node.lookupMaybe(PDFName.of("Annots"), PDFArray);
    if (!annots) continue;
    for (const entry of annots.asArray()) {
      const dict = ctx.lookup(entry);
      if (dict instanceof PDFDict) yield { page: i, ref: entry instanceof PDFRef ? entry : undefined, dict };
    }
  }
}

function startsWith(bytes: Uint8Array, text: string): boolean {
  for (let i = 0; i < text.length; i++) if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

export interface FdfExport {
  readonly bytes: Uint8Array;
  readonly count: number;
}

/** Plain PDF bytes → an FDF file with every comment; replies keep their /IRT within the file. */
export async function exportFdf(plain: Uint8Array, documentName: string): Promise<FdfExport> {
  const src = await loadForWriting(plain);
  const dest = PDFContext.create();
  const copier = PDFObjectCopier.for(src.context, dest);
  const chosen = [...pageAnnotations(src.context, src.getPages())].filter((a) => !NOT_COMMENTS.has(subtypeOf(a.dict)));
  // Numbers first, so a reply can point at a comment written after it.
  const refs = new Map<PDFRef, PDFRef>();
  const targets = chosen.map((a) => {
    const target = dest.nextRef();
    if (a.ref) refs.set(a.ref, target);
    return target;
  });
  chosen.forEach((a, n) => {
    const clone = a.dict.clone(src.context);
    const irt = clone.get(PDFName.of("IRT"));
    for (const key of ["P", "Popup", "Parent", "StructParent", "IRT"]) clone.delete(PDFName.of(key));
    const copy = copier.copy(clone);
    copy.set(PDFName.of("Page"), PDFNumber.of(a.page));
    const mapped = irt instanceof PDFRef ? refs.get(irt) : undefined;
    if (mapped) copy.set(PDFName.of("IRT"), mapped);
    dest.assign(targets[n], copy);
  });
  const root = dest.obj({ FDF: { Annots: targets, F: PDFHexString.fromText(documentName) } });
  dest.trailerInfo.Root = dest.register(root);
  // A classic cross-reference table: readers that take FDF expect one.
  const bytes = await PDFWriter.forContext(dest, Infinity).serializeToBuffer();
  if (/^%PDF-\d\.\d/.test(String.fromCharCode(...bytes.subarray(0, 8)))) bytes.set(enc.encode("%FDF-1.2"), 0);
  return { bytes, count: chosen.length };
}

class Budget {
  objects = 0;
  constructor(private readonly max: number) {}
  take(): void {
    if (++this.objects > this.max) throw new Error("FDF_TOO_LARGE");
  }
}

/**
 * Drops actions and conditions everywhere under `root` and counts what it would bring along; a
 * stream beyond the size limit or too many objects refuse the annotation.
 */
function sanitise(ctx: PDFContext, root: PDFDict, budget: Budget, seen: Set<PDFObject>): void {
  const stack: PDFObject[] = [root];
  while (stack.length) {
    let obj = stack.pop()!;
    if (obj instanceof PDFRef) {
      const target = ctx.lookup(obj);
      if (!target) continue;
      obj = target;
    }
    if (seen.has(obj)) continue;
    seen.add(obj);
    budget.take();
    let dict: PDFDict | undefined;
    if (obj instanceof PDFStream) {
      if (obj.getContentsSize() > FDF_LIMITS.streamBytes) throw new Error("FDF_TOO_LARGE");
      dict = obj.dict;
    } else if (obj instanceof PDFDict) {
      dict = obj;
    } else if (obj instanceof PDFArray) {
      stack.push(...obj.asArray());
      continue;
    } else {
      continue;
    }
    for (const key of ACTIVE_KEYS) dict.delete(PDFName.of(key));
    for (const [key, value] of dict.entries()) {
      // An action dictionary under any other key goes too.
      if (isAction(ctx.lookup(value))) {
        dict.delete(key);
        continue;
      }
      stack.push(value);
    }
  }
}

export interface FdfImport {
  readonly bytes: Uint8Array;
  readonly count: number;
}

/** Parses FDF bytes leniently; anything that is not an FDF comment file fails with NOT_FDF. */
async function parseFdf(fdf: Uint8Array): Promise<{ ctx: PDFContext; annots: PDFArray }> {
  if (fdf.length > FDF_LIMITS.bytes) throw new Error("FDF_TOO_LARGE");
  const bytes = fdf.slice();
  if (startsWith(bytes, "%FDF-")) bytes.set(enc.encode("%PDF-1.7"), 0);
  else if (!startsWith(bytes, "%PDF-")) throw new Error("NOT_FDF");
  let ctx: PDFContext;
  try {
    ctx = await PDFParser.forBytesWithOptions(bytes, Infinity, false, false).parseDocument();
  } catch {
    throw new Error("NOT_FDF");
  }
  const root = ctx.lookup(ctx.trailerInfo.Root);
  const fdfDict = root instanceof PDFDict ? root.lookupMaybe(PDFName.of("FDF"), PDFDict) : undefined;
  if (!fdfDict) throw new Error("NOT_FDF");
  return { ctx, annots: fdfDict.lookupMaybe(PDFName.of("Annots"), PDFArray) ?? ctx.obj([]) };
}

/**
 * Adds the FDF's comments to plain PDF bytes. Entries whose /NM the document already has are
 * skipped, and their replies point at the document's own copy.
 */
export async function importFdf(plain: Uint8Array, fdf: Uint8Array): Promise<FdfImport> {
  const { ctx: from, annots } = await parseFdf(fdf);
  const doc = await loadForWriting(plain);
  const ctx = doc.context;
  const pages = doc.getPages();
  const names = new Map<string, PDFRef>();
  for (const a of pageAnnotations(ctx, pages)) {
    const nm = textOf(a.dict.lookup(PDFName.of("NM")));
    if (nm && a.ref) names.set(nm, a.ref);
  }
  const copier = PDFObjectCopier.for(from, ctx);
  const budget = new Budget(FDF_LIMITS.objects);
  const placed = new Map<PDFObject, PDFRef>();
  const replies: { ref: PDFRef; irt: PDFObject }[] = [];
  let count = 0;
  const entries = annots.asArray();
  if (entries.length > FDF_LIMITS.annotations) throw new Error("FDF_TOO_LARGE");
  for (const entry of entries) {
    const dict = from.lookup(entry);
    if (!(dict instanceof PDFDict)) continue;
    const pageIndex = dict.lookupMaybe(PDFName.of("Page"), PDFNumber)?.asNumber() ?? 0;
    const page = Number.isInteger(pageIndex) ? pages[pageIndex] : undefined;
    if (!page || !IMPORTED_SUBTYPES.has(subtypeOf(dict))) continue;
    const nm = textOf(dict.lookup(PDFName.of("NM")));
    const existing = nm ? names.get(nm) : undefined;
    if (existing) {
      placed.set(entry, existing);
      continue;
    }
    const clone = dict.clone(from);
    const irt = clone.get(PDFName.of("IRT"));
    for (const key of ["Page", "Popup", "Parent", "IRT", "P", "StructParent"]) clone.delete(PDFName.of(key));
    const own = new Budget(FDF_LIMITS.objectsPerAnnotation);
    sanitise(from, clone, own, new Set());
    for (let i = 0; i < own.objects; i++) budget.take();
    const copy = copier.copy(clone);
    copy.set(PDFName.of("P"), page.ref);
    const ref = ctx.register(copy);
    page.node.addAnnot(ref);
    placed.set(entry, ref);
    if (nm) names.set(nm, ref);
    if (irt) replies.push({ ref, irt });
    count++;
  }
  // Threads: a reply keeps /IRT when its comment is in the document now.
  for (const { ref, irt } of replies) {
    const target = placed.get(irt);
    if (target) (ctx.lookup(ref) as PDFDict).set(PDFName.of("IRT"), target);
  }
  return { bytes: await saveWithoutObjectStreams(doc), count };
}
