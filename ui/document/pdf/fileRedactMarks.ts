// Redaction marks a file already carries (/Redact annotations), read page by page so they can be
// applied together with the user's own marks.
import { loadDocument, readCrossReference } from "./pdfFile";
import { PdfRef, dictOf, isName, type PdfValue } from "./pdfObjects";
import { walkPageTree } from "./pdfRepair";

export interface FileRedactMark {
  /** 1-based. */
  readonly page: number;
  readonly rects: readonly { x1: number; y1: number; x2: number; y2: number }[];
}

function numbers(value: PdfValue | undefined): number[] {
  return Array.isArray(value) && value.every((v) => typeof v === "number") ? (value as number[]) : [];
}

export function fileRedactMarks(bytes: Uint8Array): FileRedactMark[] {
  const xref = readCrossReference(bytes);
  const doc = loadDocument(bytes, xref);
  const lookup = (num: number) => doc.objects.get(num)?.value;
  const deref = (v: PdfValue | undefined) => (v instanceof PdfRef ? lookup(v.num) : v);
  const marks: FileRedactMark[] = [];
  walkPageTree(lookup, xref.trailer.get("Root")).pages.forEach((slot, i) => {
    const page = slot.num === null ? undefined : dictOf(lookup(slot.num));
    const annots = deref(page?.get("Annots") as PdfValue | undefined);
    if (!Array.isArray(annots)) return;
    for (const ref of annots) {
      const annot = dictOf(deref(ref) as PdfValue);
      if (!annot || !isName(annot.get("Subtype"), "Redact")) continue;
      const quads = numbers(deref(annot.get("QuadPoints")) as PdfValue);
      const rects = [];
      for (let q = 0; q + 8 <= quads.length; q += 8) {
        const xs = [quads[q], quads[q + 2], quads[q + 4], quads[q + 6]];
        const ys = [quads[q + 1], quads[q + 3], quads[q + 5], quads[q + 7]];
        rects.push({ x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys) });
      }
      const r = numbers(deref(annot.get("Rect")) as PdfValue);
      if (rects.length === 0 && r.length === 4) rects.push({ x1: Math.min(r[0], r[2]), y1: Math.min(r[1], r[3]), x2: Math.max(r[0], r[2]), y2: Math.max(r[1], r[3]) });
      if (rects.length > 0) marks.push({ page: i + 1, rects });
    }
  });
  return marks;
}
