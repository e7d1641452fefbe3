// Signatures the byte scan for "/ByteRange" cannot see: a signed field whose dictionaries sit in
// compressed object streams. Found through the cross-reference data by reading the catalog, the
// form and its fields, never the pages.
import { objectReader, type Loaded, type ReadObject } from "./objectReader";
import { PdfDict, PdfRef, PdfStream, isName, type PdfValue } from "./pdfObjects";
import { readCrossReference } from "./pdfFile";

const MAX_FIELDS = 10_000;
const MAX_DEPTH = 32;

function resolve(read: ReadObject, value: Loaded | undefined): Loaded | undefined {
  return value instanceof PdfRef ? read(value.num, value.gen) : value;
}

function dictOf(value: Loaded | undefined): PdfDict | undefined {
  return value instanceof PdfDict ? value : value instanceof PdfStream ? value.dict : undefined;
}

/**
 * Whether the form holds a signed signature field (one with a value; /SigFlags also counts empty
 * ones). False for files whose structure cannot be read.
 */
export function signedInObjects(bytes: Uint8Array): boolean {
  try {
    const xref = readCrossReference(bytes);
    const read = objectReader(bytes, xref);
    const catalog = dictOf(resolve(read, xref.trailer.get("Root")));
    const form = dictOf(resolve(read, catalog?.get("AcroForm")));
    if (!form) return false;
    const fields = resolve(read, form.get("Fields"));
    if (!Array.isArray(fields)) return false;
    let seen = 0;
    const visited = new Set<number>();
    // Fields and their kids, the field type inherited from the parent.
    const stack: { value: PdfValue; type: boolean; depth: number }[] = fields.map((value) => ({ value, type: false, depth: 0 }));
    while (stack.length > 0 && seen++ < MAX_FIELDS) {
      const { value, type, depth } = stack.pop()!;
      if (value instanceof PdfRef) {
        if (visited.has(value.num)) continue;
        visited.add(value.num);
      }
      const field = dictOf(resolve(read, value));
      if (!field) continue;
      const ft = field.get("FT");
      const isSig = ft === undefined ? type : isName(ft, "Sig");
      if (isSig && dictOf(resolve(read, field.get("V")))) return true;
      const kids = resolve(read, field.get("Kids"));
      if (Array.isArray(kids) && depth < MAX_DEPTH) for (const kid of kids) stack.push({ value: kid, type: isSig, depth: depth + 1 });
    }
    return false;
  } catch {
    return false;
  }
}
