// Our own verifier over freshly signed bytes, before anything is offered for saving.
import { SignError } from "./pdfSign";
import { verifyElsewhere } from "./verifyClient";

/**
 * The new bytes must hold one more signature than the input, intact and covering the whole file;
 * a writing fault never reaches the disk.
 */
export async function checkSignedBytes(before: number, signed: Uint8Array): Promise<void> {
  // A copy goes to the verifier's worker, which takes the bytes it is given.
  const results = await verifyElsewhere(signed.slice(), true);
  const last = results[results.length - 1];
  const ok = results.length === before + 1 && last && last.byteRangeOk && last.digestOk === true && last.signatureOk === true && last.coversWholeFile;
  if (!ok) throw new SignError("SIGNED_CHECK");
}
