// Loads plain PDF bytes into the object writer, for every feature that changes a document.
import { PDFDocument, type PDFContext } from "@cantoo/pdf-lib";
import { restoreIndirectLengths } from "./indirectLengths";

// The largest object number readers accept.
const MAX_OBJECT_NUMBER = 8_388_607;

/**
 * New objects are numbered after the largest one; a stray object numbered in the billions would
 * push them past what any reader takes.
 */
function keepNumbersReadable(ctx: PDFContext): void {
  if (ctx.largestObjectNumber <= MAX_OBJECT_NUMBER) return;
  let largest = 0;
  for (const [ref] of ctx.enumerateIndirectObjects()) if (ref.objectNumber <= MAX_OBJECT_NUMBER) largest = Math.max(largest, ref.objectNumber);
  ctx.largestObjectNumber = largest;
}

/** An encryption complaint becomes ENCRYPTED: such bytes must go through the security wrapper. */
export async function loadForWriting(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    // Read in one go: yielding every hundred objects costs a timer turn each, more than the parsing.
    const doc = await PDFDocument.load(bytes, { updateMetadata: false, parseSpeed: Infinity });
    restoreIndirectLengths(doc.context, bytes);
    keepNumbersReadable(doc.context);
    return doc;
  } catch (error) {
    if (error instanceof Error && /encrypt/i.test(error.message)) throw new Error("ENCRYPTED");
    throw error;
  }
}
