// What the revisions after a signature changed, object by object, judged against the signer's
// DocMDP permission (or the common rules without one), and the known ways to fool a reader:
// objects replaced under the signature, overlays, a cross-reference chain that skips the signed
// revision, a byte range that stops short of its revision.
import { readCrossReference, type CrossReference } from "../document/pdf/pdfFile";
import { PdfDict, PdfRef, PdfStream, asInteger, isName, type PdfValue } from "../document/pdf/pdfObjects";
import { PdfLexer, readIndirectObject } from "../document/pdf/pdfSyntax";
import { valueText } from "../document/pdf/pdfWriter";
import { ObjectReader } from "./signatureFields";

export type ChangeKind =
  | "annotationsAdded"
  | "annotationsChanged"
  | "annotationsRemoved"
  | "formFilled"
  | "signatureAdded"
  | "pagesAdded"
  | "pagesRemoved"
  | "contentChanged"
  | "other";

export type AttackKind = "replacedObject" | "overlay" | "hiddenRevision" | "coverage";

export interface LaterChanges {
  readonly changes: ChangeKind[];
  /** The changes the signer's permission (or the common rules) does not allow. */
  readonly notAllowed: ChangeKind[];
  readonly attacks: AttackKind[];
}

// Metadata, the validation store and later signatures are allowed by every permission.
const ALLOWED: Readonly<Record<1 | 2 | 3, readonly ChangeKind[]>> = {
  1: ["other"],
  2: ["other", "formFilled", "signatureAdded"],
  3: ["other", "formFilled", "signatureAdded", "annotationsAdded", "annotationsChanged", "annotationsRemoved"],
};

const MAX_UPDATED = 100_000;
const MAX_CHAIN = 256;

type Value = PdfValue | PdfStream | undefined;

function sameValue(a: Value, b: Value): boolean {
  if (a instanceof PdfStream || b instanceof PdfStream) {
    if (!(a instanceof PdfStream && b instanceof PdfStream)) return false;
    if (valueText(a.dict) !== valueText(b.dict) || a.data.length !== b.data.length) return false;
    for (let i = 0; i < a.data.length; i++) if (a.data[i] !== b.data[i]) return false;
    return true;
  }
  if (a === undefined || b === undefined) return a === b;
  return valueText(a) === valueText(b);
}

function dictOf(v: Value): PdfDict | undefined {
  return v instanceof PdfDict ? v : v instanceof PdfStream ? v.dict : undefined;
}

/** Object numbers defined (or freed) in the part after `from`. */
function updatedObjects(after: CrossReference, from: number): number[] {
  const out: number[] = [];
  for (const [num, entry] of after.entries) {
    const later =
      (entry.type === 1 && entry.offset >= from) ||
      (entry.type === 2 && (() => {
        const holder = after.entries.get(entry.stream);
        return holder?.type === 1 && holder.offset >= from;
      })());
    if (later || entry.type === 0) out.push(num);
    if (out.length > MAX_UPDATED) break;
  }
  return out;
}

const ANNOTATION_OVERLAYS = new Set(["FreeText", "Stamp", "Square", "Circle", "Polygon", "Ink", "Line", "Redact"]);

function isSignatureField(reader: ObjectReader, d: PdfDict): boolean {
  if (isName(d.get("Type"), "Sig") || isName(d.get("Type"), "DocTimeStamp")) return true;
  let node: PdfDict | undefined = d;
  for (let i = 0; node && i < 16; i++) {
    if (node.has("FT")) return isName(node.get("FT"), "Sig");
    node = reader.dict(node.get("Parent"));
  }
  return false;
}

function isFormField(reader: ObjectReader, d: PdfDict): boolean {
  if (d.has("FT")) return true;
  // A markup annotation's /T is its author, not a field name.
  if (d.has("Subtype") && !isName(d.get("Subtype"), "Widget")) return false;
  return d.has("T") || isName(d.get("Subtype"), "Widget") || !!reader.dict(d.get("Parent"))?.has("FT");
}

/**
 * For an array whose added and removed entries are all markup annotations (not fields):
 * "annotationsRemoved" when some went, null when only some came; undefined for any other array.
 */
function markupListChange(before: ObjectReader, after: ObjectReader, old: PdfValue[], now: PdfValue[]): ChangeKind | null | undefined {
  const was = new Set(old.map((v) => valueText(v)));
  const is = new Set(now.map((v) => valueText(v)));
  const added = now.filter((v) => !was.has(valueText(v)));
  const removed = old.filter((v) => !is.has(valueText(v)));
  if (added.length + removed.length === 0) return undefined;
  const markup = (reader: ObjectReader, v: PdfValue) => {
    const d = v instanceof PdfRef ? reader.dict(v) : undefined;
    return !!d && (isName(d.get("Type"), "Annot") || (d.has("Subtype") && d.has("Rect"))) && !isFormField(reader, d);
  };
  if (!added.every((v) => markup(after, v)) || !removed.every((v) => markup(before, v))) return undefined;
  return removed.length > 0 ? "annotationsRemoved" : null;
}

/** Object numbers of the appearance streams of the form's widgets. */
function fieldAppearances(reader: ObjectReader, xref: CrossReference): Set<number> {
  const out = new Set<number>();
  const seen = new Set<number>();
  const addRefs = (v: Value, depth: number) => {
    if (v instanceof PdfRef) out.add(v.num);
    const d = v instanceof PdfDict ? v : undefined;
    if (d && depth < 3) for (const x of d.entries.values()) addRefs(x, depth + 1);
  };
  const walk = (ref: PdfValue, depth: number) => {
    if (depth > 32 || seen.size > MAX_UPDATED || (ref instanceof PdfRef && seen.has(ref.num))) return;
    if (ref instanceof PdfRef) seen.add(ref.num);
    const node = reader.dict(ref);
    if (!node) return;
    addRefs(reader.resolve(node.get("AP")), 0);
    const kids = reader.resolve(node.get("Kids"));
    if (Array.isArray(kids)) for (const kid of kids) walk(kid, depth + 1);
  };
  const root = reader.dict(xref.trailer.get("Root"));
  const fields = reader.resolve(reader.dict(root?.get("AcroForm"))?.get("Fields"));
  if (Array.isArray(fields)) for (const f of fields) walk(f, 0);
  return out;
}

/** The startxref offsets the final cross-reference chain passes through. */
function chainOffsets(bytes: Uint8Array): Set<number> {
  const text = tailText(bytes);
  const start = Number(/startxref\s+(\d+)\s*%%EOF\s*$/.exec(text)?.[1] ?? NaN);
  const seen = new Set<number>();
  let at = start;
  for (let i = 0; i < MAX_CHAIN && Number.isInteger(at) && at >= 0 && at < bytes.length && !seen.has(at); i++) {
    seen.add(at);
    let trailer: PdfDict | undefined;
    try {
      const lexer = new PdfLexer(bytes, at);
      if (lexer.tryWord("xref")) {
        const t = indexOfText(bytes, "trailer", at);
        trailer = t >= 0 ? dictOf(new PdfLexer(bytes, t + 7).readValue()) : undefined;
      } else {
        trailer = dictOf(readIndirectObject(bytes, at).value);
      }
    } catch {
      break;
    }
    const prev = asInteger(trailer?.get("Prev"));
    if (prev === undefined) break;
    at = prev;
  }
  return seen;
}

function tailText(bytes: Uint8Array, size = 2048): string {
  const from = Math.max(0, bytes.length - size);
  return String.fromCharCode(...bytes.subarray(from));
}

function indexOfText(bytes: Uint8Array, word: string, from: number): number {
  const first = word.charCodeAt(0);
  for (let i = bytes.indexOf(first, from); i >= 0 && i < from + 1_000_000; i = bytes.indexOf(first, i + 1)) {
    let j = 1;
    while (j < word.length && bytes[i + j] === word.charCodeAt(j)) j++;
    if (j === word.length) return i;
  }
  return -1;
}

/** Whether the signed bytes end where their revision ends: after its %%EOF and line end. */
function endsAtRevision(bytes: Uint8Array, signedLength: number): boolean {
  const text = tailText(bytes.subarray(0, signedLength), 64);
  return /%%EOF[\r\n\0 ]*$/.test(text);
}

export function laterChanges(bytes: Uint8Array, signedLength: number, docMdp: number | undefined): LaterChanges {
  const attacks = new Set<AttackKind>();
  if (!endsAtRevision(bytes, signedLength)) attacks.add("coverage");
  const signedXref = /startxref\s+(\d+)\s*%%EOF[\r\n\0 ]*$/.exec(tailText(bytes.subarray(0, signedLength)))?.[1];
  if (signedXref !== undefined && !chainOffsets(bytes).has(Number(signedXref))) attacks.add("hiddenRevision");

  const changes = new Set<ChangeKind>();
  let beforeXref: CrossReference;
  let afterXref: CrossReference;
  try {
    beforeXref = readCrossReference(bytes.subarray(0, signedLength));
    afterXref = readCrossReference(bytes);
  } catch {
    return { changes: ["other"], notAllowed: [], attacks: [...attacks] };
  }
  const before = new ObjectReader(bytes.subarray(0, signedLength), beforeXref);
  const after = new ObjectReader(bytes, afterXref);
  const annotationsAllowed = docMdp === undefined || docMdp === 3;
  let appearanceSet: Set<number> | undefined;
  const appearances = () => (appearanceSet ??= fieldAppearances(after, afterXref));

  for (const num of updatedObjects(afterXref, signedLength)) {
    const old = before.get(num);
    const now = afterXref.entries.get(num)?.type === 0 ? undefined : after.get(num);
    if (sameValue(old, now)) continue;
    const d = dictOf(now);
    const oldDict = dictOf(old);
    if (d && (isName(d.get("Type"), "XRef") || isName(d.get("Type"), "ObjStm"))) continue;
    if (!now) {
      if (oldDict && (isName(oldDict.get("Type"), "Annot") || oldDict.has("Subtype"))) changes.add("annotationsRemoved");
      else if (old !== undefined) changes.add("other");
      continue;
    }
    if (d && isSignatureField(after, d)) {
      changes.add("signatureAdded");
      continue;
    }
    if (d && isFormField(after, d)) {
      changes.add("formFilled");
      continue;
    }
    if (d && (isName(d.get("Type"), "Annot") || (d.has("Subtype") && d.has("Rect")))) {
      if (!old) {
        changes.add("annotationsAdded");
        const subtype = d.get("Subtype");
        if (!annotationsAllowed && subtype && ANNOTATION_OVERLAYS.has((subtype as { name?: string }).name ?? "") && d.has("AP")) attacks.add("overlay");
      } else changes.add("annotationsChanged");
      continue;
    }
    if (d && isName(d.get("Type"), "Page")) {
      if (!old) continue; // counted through the page tree
      const keys = new Set([...d.entries.keys(), ...(oldDict?.entries.keys() ?? [])]);
      for (const key of keys) {
        if (key === "Annots") {
          const was = new Set((Array.isArray(oldDict?.get("Annots")) ? (oldDict!.get("Annots") as PdfValue[]) : []).map((r) => valueText(r)));
          const is = new Set((Array.isArray(d.get("Annots")) ? (d.get("Annots") as PdfValue[]) : []).map((r) => valueText(r)));
          if ([...was].some((r) => !is.has(r))) changes.add("annotationsRemoved");
          continue;
        }
        if (valueText(d.get(key) ?? null) === valueText(oldDict?.get(key) ?? null)) continue;
        if (key === "Contents" || key === "Resources" || key === "MediaBox" || key === "CropBox" || key === "Rotate") changes.add("contentChanged");
        else changes.add("other");
      }
      continue;
    }
    if (d && isName(d.get("Type"), "Pages")) {
      const was = asInteger(oldDict?.get("Count"));
      const is = asInteger(d.get("Count"));
      if (was !== undefined && is !== undefined && is > was) changes.add("pagesAdded");
      else if (was !== undefined && is !== undefined && is < was) changes.add("pagesRemoved");
      continue;
    }
    if (d && (isName(d.get("Type"), "Catalog") || isName(d.get("Type"), "DSS") || isName(d.get("Type"), "Metadata") || d.has("Producer") || d.has("Author"))) {
      if (d && isName(d.get("Type"), "Catalog") && oldDict && valueText(d.get("Pages") ?? null) !== valueText(oldDict.get("Pages") ?? null)) {
        changes.add("contentChanged");
        attacks.add("replacedObject");
      } else changes.add("other");
      continue;
    }
    // A page's /Annots kept as its own object: an added entry is counted with its annotation.
    if (Array.isArray(now) && Array.isArray(old)) {
      const listed = markupListChange(before, after, old, now);
      if (listed !== undefined) {
        if (listed) changes.add(listed);
        continue;
      }
    }
    // The form's dictionary, the validation store and their arrays: bookkeeping of later signing.
    if (Array.isArray(now) || (d && (d.has("Fields") || d.has("VRI") || d.has("Certs") || d.has("OCSPs") || d.has("CRLs")))) {
      changes.add("other");
      continue;
    }
    if (old !== undefined && appearances().has(num)) {
      // A field's appearance redrawn along with its value.
      changes.add("formFilled");
      continue;
    }
    if (old !== undefined) {
      // Something the signed revision drew with (a content stream, an image, a font) was swapped.
      changes.add("contentChanged");
      attacks.add("replacedObject");
    }
    // A new object that nothing above counts belongs to a change counted elsewhere.
  }
  const allowed = ALLOWED[(docMdp ?? 3) as 1 | 2 | 3];
  const list = [...changes];
  return { changes: list, notAllowed: list.filter((c) => !allowed.includes(c)), attacks: [...attacks] };
}
