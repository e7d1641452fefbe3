// The quick test for a signature whose bytes a rewrite would move, shared by saving and edits.
import { isEncrypted } from "./isEncrypted";

const BYTE_RANGE = [0x42, 0x79, 0x74, 0x65, 0x52, 0x61, 0x6e, 0x67, 0x65]; // "ByteRange"

/** "/ByteRange" somewhere in the bytes. */
export function holdsSignature(bytes: Uint8Array): boolean {
  for (let i = bytes.indexOf(0x42, 1); i >= 0; i = bytes.indexOf(0x42, i + 1)) {
    if (bytes[i - 1] !== 0x2f) continue;
    let k = 1;
    while (k < BYTE_RANGE.length && bytes[i + k] === BYTE_RANGE[k]) k++;
    if (k === BYTE_RANGE.length) return true;
  }
  return false;
}

/**
 * Signed and not protected: changes can be appended and leave every signature in place. A file
 * without "/ByteRange" in its bytes may still hold signatures inside compressed object streams.
 */
export async function appendsChanges(bytes: Uint8Array): Promise<boolean> {
  if (isEncrypted(bytes)) return false;
  if (holdsSignature(bytes)) return true;
  return (await import("./signedInObjects")).signedInObjects(bytes);
}
