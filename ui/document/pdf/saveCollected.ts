// Keeps only objects reachable from the trailer, so removed content does not linger in the file.
import type { PDFContext, PDFDocument } from "@cantoo/pdf-lib";
import { hadObjectStreams, reachableRefs, writeContext } from "./contextWriting";

/** Serialises after collecting; fonts and pictures are flushed first so unused ones go too. */
export async function saveCollected(doc: PDFDocument): Promise<Uint8Array> {
  await doc.flush();
  const ctx = doc.context;
  // Encrypting on save is the security wrapper's job; a document set to encrypt itself keeps the writer's road.
  if ((ctx as { security?: unknown }).security) {
    dropUnreachable(ctx);
    return doc.save({ objectsPerTick: Infinity });
  }
  const packed = hadObjectStreams(ctx);
  dropUnreachable(ctx);
  return writeContext(ctx, packed);
}

export function dropUnreachable(ctx: PDFContext): number {
  const seen = reachableRefs(ctx);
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
