// The primitives the handler is built on. Synchronous pure JavaScript, so the
// handler runs the same in tests and in the webview.

import { cbc } from "@noble/ciphers/aes.js";
import { md5 as nobleMd5 } from "@noble/hashes/legacy.js";
import { sha256 as nobleSha256, sha384 as nobleSha384, sha512 as nobleSha512 } from "@noble/hashes/sha2.js";
import { concatBytes } from "../document/pdf/pdfFilters";

export const md5 = (data: Uint8Array): Uint8Array => nobleMd5(data);
export const sha256 = (data: Uint8Array): Uint8Array => nobleSha256(data);
export const sha384 = (data: Uint8Array): Uint8Array => nobleSha384(data);
export const sha512 = (data: Uint8Array): Uint8Array => nobleSha512(data);

/** RC4 keystream XORed over `data`; the same call encrypts and decrypts. */
export function rc4(key: Uint8Array, data: Uint8Array): Uint8Array {
  const s = new Uint8Array(256);
  for (let i = 0; i < 256; i++) s[i] = i;
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + s[i] + key[i % key.length]) & 0xff;
    const t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  const out = new Uint8Array(data.length);
  for (let n = 0, i = 0, j = 0; n < data.length; n++) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    const t = s[i];
    s[i] = s[j];
    s[j] = t;
    out[n] = data[n] ^ s[(s[i] + s[j]) & 0xff];
  }
  return out;
}

const ZERO_IV = new Uint8Array(16);

/** AES-CBC over whole blocks without padding (key length picks AES-128 or AES-256). */
export function aesEncryptNoPadding(key: Uint8Array, data: Uint8Array, iv: Uint8Array = ZERO_IV): Uint8Array {
  return cbc(key, iv, { disablePadding: true }).encrypt(data);
}

export function aesDecryptNoPadding(key: Uint8Array, data: Uint8Array, iv: Uint8Array = ZERO_IV): Uint8Array {
  return cbc(key, iv, { disablePadding: true }).decrypt(data);
}

/** AES-CBC with PKCS#7 padding. */
export function aesEncryptPadded(key: Uint8Array, data: Uint8Array, iv: Uint8Array): Uint8Array {
  return cbc(key, iv).encrypt(data);
}

export function randomBytes(length: number): Uint8Array {
  const out = new Uint8Array(length);
  globalThis.crypto.getRandomValues(out);
  return out;
}

export function concat(...parts: Uint8Array[]): Uint8Array {
  return concatBytes(parts);
}

export function bytesEqual(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
  return diff === 0;
}
