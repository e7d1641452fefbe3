// Loads plain PDF bytes into the object writer, for every feature that changes a document.
import { PDFDocument } from "@cantoo/pdf-lib";
import { restoreIndirectLengths } from "./indirectLengths";

/** An encryption complaint becomes ENCRYPTED: such bytes must go through the security wrapper. */
export async function loadForWriting(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    const doc = await PDFDocument.load(bytes, { updateMetadata: false });
    restoreIndirectLengths(doc.context, bytes);
    return doc;
  } catch (error) {
    if (error instanceof Error && /encrypt/i.test(error.message)) throw new Error("ENCRYPTED");
    throw error;
  }
}
