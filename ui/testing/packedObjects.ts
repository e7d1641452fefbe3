// A signed file rewritten with every dictionary in compressed object streams, the signature's
// too, so that no "/ByteRange" shows in its bytes. The rewrite breaks the signature itself.
import { PDFDict, PDFDocument, PDFName } from "@cantoo/pdf-lib";

/** The writer keeps out of object streams only dictionaries typed /Sig, and the type is optional. */
export async function packedIntoObjectStreams(bytes: Uint8Array): Promise<Uint8Array> {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  for (const [, obj] of doc.context.enumerateIndirectObjects()) if (obj instanceof PDFDict && obj.has(PDFName.of("ByteRange"))) obj.delete(PDFName.of("Type"));
  return doc.save({ useObjectStreams: true });
}
