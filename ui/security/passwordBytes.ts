// How a typed password becomes the bytes the handler hashes.

/** Revisions 2 to 4: the low byte of each UTF-16 code unit, as PDF readers always did. */
export function legacyPasswordBytes(password: string): Uint8Array {
  const out = new Uint8Array(password.length);
  for (let i = 0; i < password.length; i++) out[i] = password.charCodeAt(i) & 0xff;
  return out;
}

// Stringprep tables used by SASLprep (RFC 4013, tables of RFC 3454).
const MAPPED_TO_NOTHING = /[\u00AD\u034F\u1806\u180B-\u180D\u200B-\u200D\u2060\uFE00-\uFE0F\uFEFF]/gu;
const NON_ASCII_SPACE = /[\u00A0\u1680\u2000-\u200B\u202F\u205F\u3000]/gu;
const PROHIBITED =
  /[\u0000-\u001F\u007F-\u009F\u0340\u0341\u06DD\u070F\u180E\u200C-\u200F\u2028-\u202E\u2060-\u2063\u206A-\u206F\u2FF0-\u2FFB\uD800-\uDFFF\uE000-\uF8FF\uFDD0-\uFDEF\uFEFF\uFFF9-\uFFFF\u{1D173}-\u{1D17A}\u{E0001}\u{E0020}-\u{E007F}\u{F0000}-\u{10FFFF}]|[\u{1FFFE}\u{1FFFF}\u{2FFFE}\u{2FFFF}\u{3FFFE}\u{3FFFF}\u{4FFFE}\u{4FFFF}\u{5FFFE}\u{5FFFF}\u{6FFFE}\u{6FFFF}\u{7FFFE}\u{7FFFF}\u{8FFFE}\u{8FFFF}\u{9FFFE}\u{9FFFF}\u{AFFFE}\u{AFFFF}\u{BFFFE}\u{BFFFF}\u{CFFFE}\u{CFFFF}\u{DFFFE}\u{DFFFF}\u{EFFFE}\u{EFFFF}]/u;
// Right-to-left letters (table D.1).
const RAND_AL =
  /[\u05BE\u05C0\u05C3\u05D0-\u05EA\u05F0-\u05F4\u061B\u061F\u0621-\u063A\u0640-\u064A\u066D-\u066F\u0671-\u06D5\u06DD\u06E5\u06E6\u06FA-\u06FE\u0700-\u070D\u0710\u0712-\u072C\u0780-\u07A5\u07B1\u200F\uFB1D\uFB1F-\uFB28\uFB2A-\uFB36\uFB38-\uFB3C\uFB3E\uFB40\uFB41\uFB43\uFB44\uFB46-\uFBB1\uFBD3-\uFD3D\uFD50-\uFD8F\uFD92-\uFDC7\uFDF0-\uFDFC\uFE70-\uFE74\uFE76-\uFEFC]/u;
const RAND_AL_ALL = new RegExp(RAND_AL.source, "gu");
// Left-to-right letters, approximating table D.2 by every other letter.
const LETTER = /\p{L}/u;

/** Mapping and NFKC of SASLprep, without the checks. */
function saslMap(password: string): string {
  return password.replace(NON_ASCII_SPACE, " ").replace(MAPPED_TO_NOTHING, "").normalize("NFKC");
}

/** SASLprep (RFC 4013) for stored strings; undefined when the result is prohibited. */
export function saslPrep(password: string): string | undefined {
  const s = saslMap(password);
  if (PROHIBITED.test(s)) return undefined;
  if (RAND_AL.test(s)) {
    const chars = [...s];
    const withoutRtl = s.replace(RAND_AL_ALL, "");
    if (LETTER.test(withoutRtl)) return undefined;
    if (!RAND_AL.test(chars[0]) || !RAND_AL.test(chars[chars.length - 1])) return undefined;
  }
  return s;
}

function utf8Cut(text: string): Uint8Array {
  return new TextEncoder().encode(text).subarray(0, 127);
}

/**
 * Revisions 5 and 6: UTF-8 of the SASLprep-processed password, at most 127
 * bytes. The first candidate is the one to write; when a password fails the
 * checks, its mapped form still serves, and plain NFKC is also tried on
 * reading, for files from writers that stopped there.
 */
export function modernPasswordCandidates(password: string): Uint8Array[] {
  const forms = [saslPrep(password) ?? saslMap(password), password.normalize("NFKC")];
  const out: Uint8Array[] = [];
  for (const form of new Set(forms)) out.push(utf8Cut(form));
  return out;
}

export function modernPasswordBytes(password: string): Uint8Array {
  return modernPasswordCandidates(password)[0];
}
