// Keeps only objects reachable from the trailer, so removed content does not linger in the file.
import { PDFArray, PDFDict, PDFRef, PDFStream, type PDFContext, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";

/** Serialises after collecting; fonts and pictures are flushed first so unused ones go too. */
export async function saveCollected(doc: PDFDocument): Promise<Uint8Array> {
  await doc.flush();
  dropUnreachable(doc.context);
  return doc.save();
}

export function dropUnreachable(ctx: PDFContext): number {
  const seen = new Set<PDFRef>();
  const stack: PDFObject[] = [];
  const { Root, Info, Encrypt } = ctx.trailerInfo;
  for (const start of [Root, Info, Encrypt]) if (start) stack.push(start);
  while (stack.length) {
    const obj = stack.pop();
    if (obj instanceof PDFRef) {
      if (seen.has(obj)) continue;
      seen.add(obj);
      const target = ctx.lookup(obj);
      if (target) stack.push(target);
    } else if (obj instanceof PDFDict) {
      for (const [, value] of obj.entries()) stack.push(value);
    } else if (obj instanceof PDFArray) {
      stack.push(...obj.asArray());
    } else if (obj instanceof PDFStream) {
      stack.push(obj.dict);
    }
  }
  let dropped = 0;
  let largest = 0;
  for (const [ref] of ctx.enumerateIndirectObjects()) {
    if (!seen.has(ref)) {
      ctx.delete(ref);
      dropped++;
    } else {
      largest = Math.max(largest, ref.objectNumber);
    }
  }
  // The trailer's /Size follows this number.
  ctx.largestObjectNumber = largest;
  return dropped;
}
