// The quick test for encryption, shared by opening, saving and the security handler.

const ENCRYPT = [0x2f, 0x45, 0x6e, 0x63, 0x72, 0x79, 0x70, 0x74]; // "/Encrypt"

/** "/Encrypt" followed by white space or a digit somewhere in the bytes. */
export function isEncrypted(bytes: Uint8Array): boolean {
  for (let i = bytes.indexOf(0x2f); i >= 0 && i + ENCRYPT.length < bytes.length; i = bytes.indexOf(0x2f, i + 1)) {
    let k = 1;
    while (k < ENCRYPT.length && bytes[i + k] === ENCRYPT[k]) k++;
    if (k < ENCRYPT.length) continue;
    const next = bytes[i + ENCRYPT.length];
    if (next === 0x20 || next === 0x0a || next === 0x0d || next === 0x09 || (next >= 0x30 && next <= 0x39)) return true;
  }
  return false;
}
