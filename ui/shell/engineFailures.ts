// Pure checks on engine failures and document bytes; no engine needed.

/** True for the engine's wrong-or-missing-password failure. */
export function isPasswordError(error: unknown): boolean {
  return (error as { name?: string } | null)?.name === "PasswordException";
}

/** Quick test whether bytes are encrypted: the name /Encrypt followed by white space or a digit. */
export function looksEncrypted(bytes: Uint8Array): boolean {
  const needle = [0x2f, 0x45, 0x6e, 0x63, 0x72, 0x79, 0x70, 0x74]; // "/Encrypt"
  outer: for (let i = 0; i + needle.length < bytes.length; i++) {
    for (let j = 0; j < needle.length; j++) if (bytes[i + j] !== needle[j]) continue outer;
    const next = bytes[i + needle.length];
    if (next === 0x20 || next === 0x09 || next === 0x0d || next === 0x0a || (next >= 0x30 && next <= 0x39)) return true;
  }
  return false;
}
