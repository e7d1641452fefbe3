// The check after a redaction: every stream inflated (within the core's budget) and every string
// decoded, searched for the removed text in its plain, normalised, hex and UTF-16 spellings. A hit
// on a redacted page, in the structure tree or in the form is a leak; one in the outline or the
// metadata is a warning. Anything on a redacted page that cannot be read counts as a leak.
import { loadDocument, readCrossReference } from "./pdfFile";
import { decodeStreamData, MAX_INFLATED_BYTES } from "./pdfFilters";
import { PdfDict, PdfName, PdfRef, PdfStream, PdfString, dictOf, isName, latin1, type IndirectObject, type PdfValue } from "./pdfObjects";
import { walkPageTree } from "./pdfRepair";

export type LeakPlace =
  | { readonly kind: "page"; readonly page: number; readonly part: "content" | "annotation" | "image" | "font" | "resource" | "page" }
  | { readonly kind: "structure" | "form" | "outline" | "metadata" | "document" };

export interface LeakHit {
  readonly place: LeakPlace;
  /** The redacted text that was found, or "unreadable" for content that could not be checked. */
  readonly text: string;
}

export interface LeakReport {
  /** Hits that mean the redaction failed. */
  readonly leaks: readonly LeakHit[];
  /** Hits outside the pages (outline titles, metadata, other document parts). */
  readonly warnings: readonly LeakHit[];
}

/** Judges an image left on a redacted page; true when the areas are covered in it. */
export type ImageCheck = (page: number, dict: PdfDict, data: Uint8Array) => Promise<boolean>;

export interface LeakScanRequest {
  readonly bytes: Uint8Array;
  /** 1-based pages that were redacted. */
  readonly pages: readonly number[];
  /** The text that stood inside the areas. */
  readonly redacted: readonly string[];
  /** The document's text outside the areas: words found there are not searched alone. */
  readonly unredacted: string;
  readonly checkImage?: ImageCheck;
  readonly budget?: number;
}

const MIN_LENGTH = 4;
const WORD = /[\p{L}\p{N}]+/gu;
const IMAGE_FILTERS = new Set(["DCTDecode", "DCT", "JPXDecode", "CCITTFaxDecode", "CCF", "JBIG2Decode"]);

function utf16be(text: string): string {
  let s = "";
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    s += String.fromCharCode(c >> 8, c & 0xff);
  }
  return s;
}

function utf8(text: string): string {
  return latin1(new TextEncoder().encode(text));
}

function hex(bytes: string): string {
  let s = "";
  for (let i = 0; i < bytes.length; i++) s += bytes.charCodeAt(i).toString(16).padStart(2, "0");
  return s;
}

/** What is searched for: whole texts, and their words that appear nowhere outside the areas. */
export function leakNeedles(redacted: readonly string[], unredacted: string): string[] {
  const open = new Set((unredacted.normalize("NFKC").toLowerCase().match(WORD) ?? []).filter((w) => w.length >= MIN_LENGTH));
  const out = new Set<string>();
  for (const text of redacted) {
    const whole = text.replace(/\s+/g, " ").trim();
    if (whole.length >= MIN_LENGTH) out.add(whole);
    for (const word of whole.normalize("NFKC").match(WORD) ?? []) {
      if (word.length >= MIN_LENGTH && !open.has(word.toLowerCase())) out.add(word);
    }
  }
  return [...out];
}

/** Every byte spelling of a text that a PDF may hold, lower-cased as latin-1 strings. */
export function spellings(text: string): string[] {
  const forms = new Set([text, text.normalize("NFC"), text.normalize("NFKC"), text.normalize("NFD")]);
  const out = new Set<string>();
  for (const form of forms) {
    const encodings = [utf16be(form), utf8(form)];
    if (/^[\u0000-\u00ff]*$/.test(form)) encodings.push(form);
    for (const e of encodings) {
      out.add(e.toLowerCase());
      out.add(hex(e.toLowerCase()));
      out.add(hex(e.toUpperCase()));
    }
  }
  return [...out].filter((s) => s.length > 0);
}

/** A PDF text string as text: UTF-16 or UTF-8 with their marks, else byte for byte. */
function decodeText(bytes: Uint8Array): string {
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
    let s = "";
    for (let i = 2; i + 1 < bytes.length; i += 2) s += String.fromCharCode((bytes[i] << 8) | bytes[i + 1]);
    return s;
  }
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder().decode(bytes.subarray(3));
  return latin1(bytes);
}

interface Searcher {
  readonly needles: readonly { text: string; forms: readonly string[]; plain: string }[];
}

function searcher(needles: readonly string[]): Searcher {
  return { needles: needles.map((text) => ({ text, forms: spellings(text), plain: text.normalize("NFKC").toLowerCase() })) };
}

function findInString(s: Searcher, bytes: Uint8Array): string | undefined {
  const raw = latin1(bytes).toLowerCase();
  const text = decodeText(bytes).normalize("NFKC").toLowerCase();
  return s.needles.find((n) => text.includes(n.plain) || n.forms.some((f) => raw.includes(f)))?.text;
}

function findInData(s: Searcher, data: Uint8Array): string | undefined {
  // Hex strings in content may be broken by white space.
  const raw = latin1(data).toLowerCase();
  const squeezed = raw.replace(/[\s]+/g, "");
  return s.needles.find((n) => n.forms.some((f) => raw.includes(f) || squeezed.includes(f)))?.text;
}

function findInValue(s: Searcher, value: PdfValue | undefined, depth = 0): string | undefined {
  if (depth > 64 || value === undefined || value === null) return undefined;
  if (value instanceof PdfString) return findInString(s, value.bytes);
  if (value instanceof PdfName) return findInString(s, new TextEncoder().encode(value.name));
  if (Array.isArray(value)) {
    for (const v of value) {
      const hit = findInValue(s, v, depth + 1);
      if (hit) return hit;
    }
  } else if (value instanceof PdfDict) {
    for (const [key, v] of value.entries) {
      const hit = findInString(s, new TextEncoder().encode(key)) ?? findInValue(s, v, depth + 1);
      if (hit) return hit;
    }
  }
  return undefined;
}

function refsOf(value: PdfValue | PdfStream | undefined, skipKeys: ReadonlySet<string>, out: PdfRef[], depth = 0): void {
  if (depth > 64 || value === undefined || value === null) return;
  if (value instanceof PdfRef) out.push(value);
  else if (value instanceof PdfStream) refsOf(value.dict, skipKeys, out, depth + 1);
  else if (Array.isArray(value)) for (const v of value) refsOf(v, skipKeys, out, depth + 1);
  else if (value instanceof PdfDict) for (const [k, v] of value.entries) if (!skipKeys.has(k)) refsOf(v, skipKeys, out, depth + 1);
}

const NO_CLIMB = new Set(["Parent", "P", "Pg", "StructParent", "StructParents", "Dest", "D", "A", "Next", "Prev", "Last", "First"]);

function partOf(key: string | undefined, dict: PdfDict | undefined): "content" | "annotation" | "image" | "font" | "resource" | "page" {
  if (dict && isName(dict.get("Subtype"), "Image")) return "image";
  if (dict && (isName(dict.get("Type"), "Font") || isName(dict.get("Type"), "FontDescriptor") || dict.has("Length1") || dict.has("Length2"))) return "font";
  if (dict && (isName(dict.get("Type"), "Annot") || dict.has("Subtype") && dict.has("Rect"))) return "annotation";
  if (key === "Contents") return "content";
  if (key === "Annots") return "annotation";
  return key === undefined ? "page" : "resource";
}

/** Searches the new bytes; see the file's opening note. */
export async function scanForLeaks(request: LeakScanRequest): Promise<LeakReport> {
  const budget = request.budget ?? MAX_INFLATED_BYTES;
  const xref = readCrossReference(request.bytes);
  const doc = loadDocument(request.bytes, xref);
  const lookup = (num: number) => doc.objects.get(num)?.value;
  const needles = leakNeedles(request.redacted, request.unredacted);
  const s = searcher(needles);
  const leaks: LeakHit[] = [];
  const warnings: LeakHit[] = [];
  let otherPages: ReadonlySet<number> | undefined;
  const survey = walkPageTree(lookup, xref.trailer.get("Root"));
  const pageNums = survey.pages.map((p) => p.num);
  const allPages = new Set(pageNums.filter((x): x is number => x !== null));

  // Which place owns each object: the redacted pages first, then the catalog's parts.
  const owner = new Map<number, LeakPlace>();
  const claim = (start: PdfValue | PdfStream | undefined, place: (key: string | undefined, dict: PdfDict | undefined, inherited?: LeakPlace) => LeakPlace, skip: ReadonlySet<string>) => {
    const stack: { ref: PdfRef; key: string | undefined; from?: LeakPlace }[] = [];
    const push = (value: PdfValue | PdfStream | undefined, key: string | undefined, from?: LeakPlace) => {
      const refs: PdfRef[] = [];
      refsOf(value, skip, refs);
      for (const ref of refs) stack.push({ ref, key, from });
    };
    if (start instanceof PdfDict || start instanceof PdfStream) {
      for (const [k, v] of dictOf(start)!.entries) if (!skip.has(k)) push(v, k);
    } else push(start, undefined);
    while (stack.length) {
      const { ref, key, from } = stack.pop()!;
      if (owner.has(ref.num)) continue;
      const value = lookup(ref.num);
      const dict = dictOf(value);
      if (dict && isName(dict.get("Type"), "Page")) continue;
      const here = place(key, dict, from);
      owner.set(ref.num, here);
      if (dict) for (const [k, v] of dict.entries) if (!skip.has(k)) push(v, k, here);
    }
  };

  const redactedNums = new Map<number, number>();
  for (const page of request.pages) {
    const num = pageNums[page - 1];
    if (num === null || num === undefined) {
      leaks.push({ place: { kind: "page", page, part: "page" }, text: "unreadable" });
      continue;
    }
    redactedNums.set(num, page);
    owner.set(num, { kind: "page", page, part: "page" });
  }
  for (const [num, page] of redactedNums) {
    claim(
      lookup(num),
      (key, dict, from) => {
        const part = partOf(key, dict);
        // What an annotation reaches (its appearance, its popup) stays the annotation's.
        if (from?.kind === "page" && from.part === "annotation" && part !== "image") return from;
        return { kind: "page", page, part: from?.kind === "page" && from.part !== "page" && part === "resource" ? from.part : part };
      },
      NO_CLIMB,
    );
  }
  const catalog = dictOf(lookup((xref.trailer.get("Root") as PdfRef | undefined)?.num ?? -1));
  const none = new Set<string>();
  const stopAtParents = new Set(["Parent", "P", "Pg", "Obj"]);
  claim(catalog?.get("StructTreeRoot"), () => ({ kind: "structure" }), stopAtParents);
  const structRoot = catalog?.get("StructTreeRoot");
  if (structRoot instanceof PdfRef) owner.set(structRoot.num, { kind: "structure" });
  claim(catalog?.get("AcroForm"), () => ({ kind: "form" }), new Set(["P", "Parent"]));
  const acro = catalog?.get("AcroForm");
  if (acro instanceof PdfRef) owner.set(acro.num, { kind: "form" });
  claim(catalog?.get("Outlines"), () => ({ kind: "outline" }), new Set(["Parent", "Dest", "A"]));
  const outlines = catalog?.get("Outlines");
  if (outlines instanceof PdfRef) owner.set(outlines.num, { kind: "outline" });
  claim(catalog?.get("Metadata"), () => ({ kind: "metadata" }), none);
  const info = xref.trailer.get("Info");
  if (info instanceof PdfRef) owner.set(info.num, { kind: "metadata" });

  const report = (place: LeakPlace, text: string) => {
    const list = place.kind === "outline" || place.kind === "metadata" || place.kind === "document" ? warnings : leaks;
    if (!list.some((h) => h.text === text && JSON.stringify(h.place) === JSON.stringify(place))) list.push({ place, text });
  };

  // Inline values of the catalog and the page dictionaries themselves.
  for (const [num, page] of redactedNums) {
    const hit = findInValue(s, dictOf(lookup(num)));
    if (hit) report({ kind: "page", page, part: "page" }, hit);
  }
  for (const object of doc.objects.values()) {
    const place = owner.get(object.num);
    if (redactedNums.has(object.num)) continue;
    if (!place) {
      // Other pages hold their own text openly; only whole parts outside every page are scanned.
      if (!needles.length || reachableFromOtherPage(object, allPages)) continue;
      await scanObject(object, { kind: "document" });
      continue;
    }
    await scanObject(object, place);
  }

  async function scanObject(object: IndirectObject, place: LeakPlace): Promise<void> {
    const value = object.value;
    if (value instanceof PdfStream) {
      const hitInDict = findInValue(s, value.dict);
      if (hitInDict) report(place, hitInDict);
      const filters = ([] as PdfValue[]).concat(value.dict.get("Filter") ?? []);
      const isImageData = filters.some((f) => f instanceof PdfName && IMAGE_FILTERS.has(f.name));
      if (place.kind === "page" && isName(value.dict.get("Subtype"), "Image")) {
        let ok = false;
        try {
          ok = request.checkImage ? await request.checkImage(place.page, value.dict, isImageData ? value.data : decodeStreamData(value.dict, value.data, budget)) : false;
        } catch {
          ok = false;
        }
        if (!ok) report({ kind: "page", page: place.page, part: "image" }, "image");
        return;
      }
      if (isImageData) return;
      let data: Uint8Array;
      try {
        data = decodeStreamData(value.dict, value.data, budget);
      } catch {
        if (place.kind === "page" || place.kind === "structure" || place.kind === "form") report(place, "unreadable");
        return;
      }
      const hit = findInData(s, data);
      if (hit) report(place, hit);
      return;
    }
    const hit = findInValue(s, value);
    if (hit) report(place, hit);
  }

  function reachableFromOtherPage(object: IndirectObject, pages: ReadonlySet<number>): boolean {
    return pages.has(object.num) || otherPageObjects().has(object.num);
  }

  return { leaks, warnings };

  // Objects that the unredacted pages reach; computed once.
  function otherPageObjects(): ReadonlySet<number> {
    if (otherPages) return otherPages;
    const seen = new Set<number>();
    const stack: PdfRef[] = [];
    for (const num of allPages) if (!redactedNums.has(num)) refsOf(lookup(num), NO_CLIMB, stack);
    while (stack.length) {
      const ref = stack.pop()!;
      if (seen.has(ref.num) || redactedNums.has(ref.num)) continue;
      seen.add(ref.num);
      const value = lookup(ref.num);
      const dict = dictOf(value);
      if (dict && isName(dict.get("Type"), "Page")) continue;
      refsOf(value, NO_CLIMB, stack);
    }
    otherPages = seen;
    return seen;
  }
}
