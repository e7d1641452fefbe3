// The PDF Standard security handler, following the algorithms of ISO 32000-1
// (7.6.3, revisions 2 to 4) and ISO 32000-2 (revisions 5 and 6) by number.
// Everything here is pure: bytes and records in, bytes and records out.
// Passwords live only in the arguments of these functions.

import {
  aesDecryptNoPadding,
  aesEncryptNoPadding,
  aesEncryptPadded,
  bytesEqual,
  concat,
  md5,
  randomBytes,
  rc4,
  sha256,
  sha384,
  sha512,
} from "./ciphers";
import { legacyPasswordBytes, modernPasswordBytes, modernPasswordCandidates } from "./passwordBytes";
import { PdfDict, PdfRef, PdfStream, PdfString, isName, pdfName, type IndirectObject, type PdfValue } from "../document/pdf/pdfObjects";
import { SecurityError } from "./securityErrors";

export type CryptMethod = "none" | "rc4" | "aes128" | "aes256";

export interface SecurityParameters {
  readonly V: number;
  readonly R: number;
  /** File key length in bytes. */
  readonly keyLength: number;
  readonly stm: CryptMethod;
  readonly str: CryptMethod;
  /** Method for embedded file streams (/EFF); the stream method when absent. */
  readonly eff: CryptMethod;
  /** Every usable crypt filter of /CF by name, for streams that name their own. */
  readonly cryptFilters: ReadonlyMap<string, CryptMethod>;
  readonly O: Uint8Array;
  readonly U: Uint8Array;
  readonly OE: Uint8Array;
  readonly UE: Uint8Array;
  readonly Perms: Uint8Array;
  /** /P as a signed 32-bit integer. */
  readonly P: number;
  readonly encryptMetadata: boolean;
  /** First element of the trailer's /ID. */
  readonly id0: Uint8Array;
}

export interface CipherContext {
  readonly params: SecurityParameters;
  readonly fileKey: Uint8Array;
}

export interface Permissions {
  readonly print: boolean;
  readonly copy: boolean;
  readonly modify: boolean;
  readonly annotate: boolean;
}

export const ALL_PERMISSIONS: Permissions = { print: true, copy: true, modify: true, annotate: true };

// ---------------------------------------------------------------------------
// Reading the encryption dictionary

function cryptFilterMethod(encrypt: PdfDict, filterName: PdfValue | undefined, fallback: CryptMethod): CryptMethod {
  if (filterName === undefined) return fallback;
  if (!isName(filterName)) throw new SecurityError("UNSUPPORTED_SECURITY");
  if (filterName.name === "Identity") return "none";
  const cf = encrypt.get("CF");
  const filter = cf instanceof PdfDict ? cf.get(filterName.name) : undefined;
  if (!(filter instanceof PdfDict)) throw new SecurityError("UNSUPPORTED_SECURITY");
  const cfm = filter.get("CFM");
  if (cfm === undefined || isName(cfm, "None")) return "none";
  if (isName(cfm, "V2")) return "rc4";
  if (isName(cfm, "AESV2")) return "aes128";
  if (isName(cfm, "AESV3")) return "aes256";
  throw new SecurityError("UNSUPPORTED_SECURITY");
}

function byteString(value: PdfValue | undefined, required: boolean): Uint8Array {
  if (value instanceof PdfString) return value.bytes;
  if (required) throw new SecurityError("UNSUPPORTED_SECURITY");
  return new Uint8Array(0);
}

function integerOr(value: PdfValue | undefined, fallback: number): number {
  if (value === undefined || value === null) return fallback;
  if (typeof value !== "number" || !Number.isFinite(value)) throw new SecurityError("UNSUPPORTED_SECURITY");
  return Math.trunc(value);
}

/** The security parameters of an encryption dictionary (its references already resolved). */
export function readSecurityParameters(encrypt: PdfDict, id0: Uint8Array): SecurityParameters {
  if (!isName(encrypt.get("Filter"), "Standard")) throw new SecurityError("UNSUPPORTED_SECURITY");
  const V = integerOr(encrypt.get("V"), 0);
  const R = integerOr(encrypt.get("R"), 2);
  if (![0, 1, 2, 4, 5].includes(V) || R < 2 || R > 6 || (V === 5 && R < 5) || (R >= 5 && V !== 5)) {
    throw new SecurityError("UNSUPPORTED_SECURITY");
  }
  let keyLength: number;
  if (V === 1 || V === 0) keyLength = 5;
  else if (V === 5) keyLength = 32;
  else if (V === 4) keyLength = 16;
  else keyLength = Math.round(integerOr(encrypt.get("Length"), 40) / 8);
  if (keyLength < 5 || keyLength > 32 || (V < 5 && keyLength > 16)) throw new SecurityError("UNSUPPORTED_SECURITY");

  const cryptFilters = new Map<string, CryptMethod>();
  const cf = encrypt.get("CF");
  if (V >= 4 && cf instanceof PdfDict) {
    for (const name of cf.entries.keys()) {
      try {
        cryptFilters.set(name, cryptFilterMethod(encrypt, pdfName(name), "none"));
      } catch {
        /* unusable unless a stream names it */
      }
    }
  }
  let stm: CryptMethod = "rc4";
  let str: CryptMethod = "rc4";
  let eff: CryptMethod = "rc4";
  if (V >= 4) {
    stm = cryptFilterMethod(encrypt, encrypt.get("StmF"), "none");
    str = cryptFilterMethod(encrypt, encrypt.get("StrF"), "none");
    eff = cryptFilterMethod(encrypt, encrypt.get("EFF"), stm);
    // AES-256 needs the 32-byte key of V 5, and V 5 has no MD5-derived object keys.
    for (const m of [stm, str, eff]) if ((m === "aes256") !== (V === 5) && m !== "none") throw new SecurityError("UNSUPPORTED_SECURITY");
  }
  return {
    V,
    R,
    keyLength,
    stm,
    str,
    eff,
    cryptFilters,
    O: byteString(encrypt.get("O"), true),
    U: byteString(encrypt.get("U"), true),
    OE: byteString(encrypt.get("OE"), false),
    UE: byteString(encrypt.get("UE"), false),
    Perms: byteString(encrypt.get("Perms"), false),
    P: integerOr(encrypt.get("P"), -1) | 0,
    encryptMetadata: encrypt.get("EncryptMetadata") !== false,
    id0,
  };
}

// ---------------------------------------------------------------------------
// Revisions 2 to 4 (ISO 32000-1)

/** The 32-byte padding string of Algorithm 2, step a. */
const PADDING = Uint8Array.from([
  0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
  0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
]);

function padPassword(password: Uint8Array): Uint8Array {
  const out = new Uint8Array(32);
  const n = Math.min(password.length, 32);
  out.set(password.subarray(0, n));
  out.set(PADDING.subarray(0, 32 - n), n);
  return out;
}

function int32LittleEndian(n: number): Uint8Array {
  return Uint8Array.of(n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff);
}

function legacyKeyLength(params: SecurityParameters): number {
  return params.R === 2 ? 5 : params.keyLength;
}

/** Algorithm 2: the file key from a (user) password. */
export function computeFileKey(params: SecurityParameters, password: Uint8Array): Uint8Array {
  const n = legacyKeyLength(params);
  const noMetadata = params.R >= 4 && !params.encryptMetadata ? Uint8Array.of(0xff, 0xff, 0xff, 0xff) : new Uint8Array(0);
  let hash = md5(concat(padPassword(password), params.O.subarray(0, 32), int32LittleEndian(params.P), params.id0, noMetadata));
  if (params.R >= 3) for (let i = 0; i < 50; i++) hash = md5(hash.subarray(0, n));
  return hash.slice(0, n);
}

function xorKey(key: Uint8Array, i: number): Uint8Array {
  return key.map((b) => b ^ i);
}

/** Algorithms 4 and 5: the value /U must hold (all 32 bytes for R 2, the first 16 otherwise). */
export function computeUserCheck(params: SecurityParameters, fileKey: Uint8Array): Uint8Array {
  if (params.R === 2) return rc4(fileKey, PADDING);
  let value = rc4(fileKey, md5(concat(PADDING, params.id0)));
  for (let i = 1; i <= 19; i++) value = rc4(xorKey(fileKey, i), value);
  return value;
}

/** Algorithm 6: the file key when `password` is the user password. */
export function authenticateUserLegacy(params: SecurityParameters, password: Uint8Array): Uint8Array | undefined {
  const fileKey = computeFileKey(params, password);
  const expected = computeUserCheck(params, fileKey);
  const actual = params.U.subarray(0, expected.length);
  return bytesEqual(expected, actual) ? fileKey : undefined;
}

/** Algorithm 3, steps a to d: the RC4 key derived from the owner password. */
function computeOwnerKey(params: SecurityParameters, ownerPassword: Uint8Array): Uint8Array {
  const n = legacyKeyLength(params);
  let hash = md5(padPassword(ownerPassword));
  if (params.R >= 3) for (let i = 0; i < 50; i++) hash = md5(hash);
  return hash.slice(0, n);
}

/** Algorithm 7: recover the user password from /O, then authenticate it. */
export function authenticateOwnerLegacy(params: SecurityParameters, password: Uint8Array): Uint8Array | undefined {
  const key = computeOwnerKey(params, password);
  let userPassword: Uint8Array = params.O.slice(0, 32);
  if (params.R === 2) userPassword = rc4(key, userPassword);
  else for (let i = 19; i >= 0; i--) userPassword = rc4(xorKey(key, i), userPassword);
  return authenticateUserLegacy(params, userPassword);
}

// ---------------------------------------------------------------------------
// Revisions 5 and 6 (ISO 32000-2)

const MAX_HASH_ROUNDS = 64 + 256 + 32; // the loop ends by itself well before this

/** Algorithm 2.B (revision 6), or its first step alone (revision 5). */
export function computeHash(R: number, password: Uint8Array, salt: Uint8Array, extra: Uint8Array): Uint8Array {
  let k = sha256(concat(password, salt, extra));
  if (R === 5) return k;
  for (let round = 1; round <= MAX_HASH_ROUNDS; round++) {
    const k1 = concat(password, k, extra);
    const repeated = new Uint8Array(k1.length * 64);
    for (let i = 0; i < 64; i++) repeated.set(k1, i * k1.length);
    const e = aesEncryptNoPadding(k.subarray(0, 16), repeated, k.subarray(16, 32));
    let sum = 0;
    for (let i = 0; i < 16; i++) sum += e[i];
    const pick = sum % 3;
    k = pick === 0 ? sha256(e) : pick === 1 ? sha384(e) : sha512(e);
    if (round >= 64 && e[e.length - 1] <= round - 32) break;
  }
  return k.subarray(0, 32);
}

/** Algorithm 2.A, owner part: the file key from /OE when `password` is the owner password. */
export function authenticateOwnerModern(params: SecurityParameters, password: Uint8Array): Uint8Array | undefined {
  const O = params.O.subarray(0, 48);
  const U = params.U.subarray(0, 48);
  if (O.length < 48 || U.length < 48 || params.OE.length < 32) return undefined;
  if (!bytesEqual(computeHash(params.R, password, O.subarray(32, 40), U), O.subarray(0, 32))) return undefined;
  const key = computeHash(params.R, password, O.subarray(40, 48), U);
  return aesDecryptNoPadding(key, params.OE.subarray(0, 32));
}

/** Algorithm 2.A, user part: the file key from /UE when `password` is the user password. */
export function authenticateUserModern(params: SecurityParameters, password: Uint8Array): Uint8Array | undefined {
  const U = params.U.subarray(0, 48);
  const none = new Uint8Array(0);
  if (U.length < 48 || params.UE.length < 32) return undefined;
  if (!bytesEqual(computeHash(params.R, password, U.subarray(32, 40), none), U.subarray(0, 32))) return undefined;
  const key = computeHash(params.R, password, U.subarray(40, 48), none);
  return aesDecryptNoPadding(key, params.UE.subarray(0, 32));
}

/**
 * Algorithm 13: /Perms, decrypted with the file key, must repeat P and the
 * metadata flag. A mismatch means /P was changed by someone without the key.
 */
export function permsMatch(context: CipherContext): boolean {
  const { params, fileKey } = context;
  if (params.R < 5) return true;
  if (params.Perms.length < 16) return false;
  const block = aesDecryptNoPadding(fileKey, params.Perms.subarray(0, 16));
  const tad = block[9] === 0x61 && block[10] === 0x64 && block[11] === 0x62; // "adb"
  const metadataFlag = block[8] === 0x54 ? true : block[8] === 0x46 ? false : undefined; // "T" / "F"
  return tad && bytesEqual(block.subarray(0, 4), int32LittleEndian(params.P)) && metadataFlag === params.encryptMetadata;
}

// ---------------------------------------------------------------------------
// Authentication: the owner password first, then the user password

export interface Authentication {
  readonly fileKey: Uint8Array;
  readonly owner: boolean;
}

export function authenticate(params: SecurityParameters, password: string): Authentication | undefined {
  if (params.R <= 4) {
    const bytes = legacyPasswordBytes(password);
    const asOwner = authenticateOwnerLegacy(params, bytes);
    if (asOwner) return { fileKey: asOwner, owner: true };
    const asUser = authenticateUserLegacy(params, bytes);
    return asUser ? { fileKey: asUser, owner: false } : undefined;
  }
  const candidates = modernPasswordCandidates(password);
  for (const bytes of candidates) {
    const asOwner = authenticateOwnerModern(params, bytes);
    if (asOwner) return { fileKey: asOwner, owner: true };
  }
  for (const bytes of candidates) {
    const asUser = authenticateUserModern(params, bytes);
    if (asUser) return { fileKey: asUser, owner: false };
  }
  return undefined;
}

// ---------------------------------------------------------------------------
// Permissions (bits numbered from 1)

const bit = (n: number): number => 1 << (n - 1);

export function permissionsFromP(P: number): Permissions {
  return {
    print: (P & bit(3)) !== 0,
    modify: (P & bit(4)) !== 0,
    copy: (P & bit(5)) !== 0,
    annotate: (P & bit(6)) !== 0,
  };
}

/** Reserved bits 7, 8, 10 and 13 to 32 set; each permission adds its bits. */
export function permissionsToP(p: Permissions): number {
  let P = 0xfffff2c0 | 0;
  if (p.print) P |= bit(3) | bit(12);
  if (p.modify) P |= bit(4) | bit(11);
  if (p.copy) P |= bit(5);
  if (p.annotate) P |= bit(6) | bit(9);
  return P;
}

export function allGranted(p: Permissions): boolean {
  return p.print && p.copy && p.modify && p.annotate;
}

// ---------------------------------------------------------------------------
// Object keys and cipher operations

/** Algorithm 1: the key for one object's strings or streams. */
export function computeObjectKey(context: CipherContext, num: number, gen: number, method: CryptMethod): Uint8Array {
  const { fileKey } = context;
  if (method === "aes256") return fileKey;
  const salt = method === "aes128" ? Uint8Array.of(0x73, 0x41, 0x6c, 0x54) : new Uint8Array(0); // "sAlT"
  const hash = md5(concat(fileKey, Uint8Array.of(num & 0xff, (num >> 8) & 0xff, (num >> 16) & 0xff, gen & 0xff, (gen >> 8) & 0xff), salt));
  return hash.subarray(0, Math.min(fileKey.length + 5, 16));
}

export function decryptData(method: CryptMethod, key: Uint8Array, data: Uint8Array): Uint8Array {
  if (method === "none") return data;
  if (method === "rc4") return rc4(key, data);
  // AES: a 16-byte IV, then whole blocks with PKCS#7 padding (tolerated when damaged).
  if (data.length < 32) return new Uint8Array(0);
  const body = data.subarray(16, 16 + Math.floor((data.length - 16) / 16) * 16);
  const plain = aesDecryptNoPadding(key, body, data.subarray(0, 16));
  const pad = plain[plain.length - 1];
  if (pad >= 1 && pad <= 16) return plain.subarray(0, plain.length - pad);
  return plain;
}

export function encryptData(method: CryptMethod, key: Uint8Array, data: Uint8Array): Uint8Array {
  if (method === "none") return data;
  if (method === "rc4") return rc4(key, data);
  const iv = randomBytes(16);
  return concat(iv, aesEncryptPadded(key, data, iv));
}

// ---------------------------------------------------------------------------
// Transforming one indirect object

export type Direction = "decrypt" | "encrypt";

function processStrings(value: PdfValue, apply: (bytes: Uint8Array) => Uint8Array): PdfValue {
  if (value instanceof PdfString) return new PdfString(apply(value.bytes), true);
  if (Array.isArray(value)) {
    let changed = false;
    const items = value.map((item) => {
      const next = processStrings(item, apply);
      if (next !== item) changed = true;
      return next;
    });
    return changed ? items : value;
  }
  if (value instanceof PdfDict) {
    // A signature's /Contents is never encrypted.
    const isSignature = value.has("ByteRange") && value.has("Contents");
    let next: Map<string, PdfValue> | undefined;
    for (const [k, v] of value.entries) {
      if (isSignature && k === "Contents") continue;
      const processed = processStrings(v, apply);
      if (processed !== v) (next ??= new Map(value.entries)).set(k, processed);
    }
    return next ? new PdfDict(next) : value;
  }
  return value;
}

function asList(value: PdfValue | undefined): PdfValue[] {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}

/**
 * A stream's own crypt filter (/Filter starting with /Crypt): the method it
 * names, "none" for /Identity, undefined when it has none. Unknown names
 * count as "none": such data is left as found.
 */
function ownCryptFilter(params: SecurityParameters, dict: PdfDict): CryptMethod | undefined {
  const filters = asList(dict.get("Filter"));
  if (!isName(filters[0], "Crypt")) return undefined;
  const parms = asList(dict.get("DecodeParms"))[0];
  const name = parms instanceof PdfDict ? parms.get("Name") : undefined;
  if (!isName(name) || name.name === "Identity") return "none";
  return params.cryptFilters.get(name.name) ?? "none";
}

/** The stream dictionary without its leading /Crypt filter, once the data is plain. */
function withoutCryptFilter(dict: PdfDict): PdfDict {
  const filters = asList(dict.get("Filter")).slice(1);
  const parms = asList(dict.get("DecodeParms")).slice(1);
  return dict
    .with("Filter", filters.length === 0 ? undefined : filters)
    .with("DecodeParms", parms.some((p) => p !== null) ? parms : undefined);
}

/**
 * Decrypts or encrypts the strings and stream data of one indirect object.
 * `embeddedFile` marks the streams of attachments, which use /EFF.
 */
export function transformObject(context: CipherContext, object: IndirectObject, direction: Direction, embeddedFile = false): IndirectObject {
  const { params } = context;
  const { num, gen, value } = object;
  const cipher = direction === "decrypt" ? decryptData : encryptData;
  const applyTo = (method: CryptMethod) => {
    if (method === "none") return undefined;
    const key = computeObjectKey(context, num, gen, method);
    return (bytes: Uint8Array) => cipher(method, key, bytes);
  };
  const onStrings = applyTo(params.str);
  if (!(value instanceof PdfStream)) {
    return onStrings ? { num, gen, value: processStrings(value, onStrings) } : object;
  }
  const type = value.dict.get("Type");
  // Cross-reference streams are never encrypted.
  if (isName(type, "XRef")) return object;
  let dict = onStrings ? (processStrings(value.dict, onStrings) as PdfDict) : value.dict;
  if (isName(type, "Metadata") && !params.encryptMetadata) return { num, gen, value: new PdfStream(dict, value.data) };
  const own = ownCryptFilter(params, value.dict);
  if (own !== undefined) {
    // Data under a named crypt filter is decrypted and the filter dropped, so the plain file reads without it.
    if (direction === "encrypt" || own === "none") return { num, gen, value: new PdfStream(dict, value.data) };
    dict = withoutCryptFilter(dict);
    return { num, gen, value: new PdfStream(dict, applyTo(own)!(value.data)) };
  }
  const onData = applyTo(embeddedFile || isName(type, "EmbeddedFile") ? params.eff : params.stm);
  return { num, gen, value: new PdfStream(dict, onData ? onData(value.data) : value.data) };
}

/** Object numbers of attachment streams: the values of every /EF dictionary. */
export function embeddedFileStreams(objects: Iterable<IndirectObject>): Set<number> {
  const found = new Set<number>();
  const visit = (value: PdfValue, depth: number): void => {
    if (depth > 64) return;
    if (Array.isArray(value)) for (const v of value) visit(v, depth + 1);
    else if (value instanceof PdfDict) {
      const ef = value.get("EF");
      if (ef instanceof PdfDict) for (const v of ef.entries.values()) if (v instanceof PdfRef) found.add(v.num);
      for (const v of value.entries.values()) visit(v, depth + 1);
    }
  };
  for (const { value } of objects) visit(value instanceof PdfStream ? value.dict : value, 0);
  return found;
}

// ---------------------------------------------------------------------------
// Fresh AES-256 protection (ISO 32000-2 Algorithms 8 to 10)

export interface FreshSecurity {
  readonly context: CipherContext;
  readonly encryptDict: PdfDict;
}

function hexString(bytes: Uint8Array): PdfString {
  return new PdfString(bytes, true);
}

/** Algorithm 8 (user values) or 9 (owner values, with /U as extra): hash + salts, and the wrapped file key. */
function computePasswordValues(password: Uint8Array, fileKey: Uint8Array, extra: Uint8Array): { hash: Uint8Array; wrapped: Uint8Array } {
  const validationSalt = randomBytes(8);
  const keySalt = randomBytes(8);
  const hash = concat(computeHash(6, password, validationSalt, extra), validationSalt, keySalt);
  const wrapped = aesEncryptNoPadding(computeHash(6, password, keySalt, extra), fileKey);
  return { hash, wrapped };
}

/** Algorithm 10: P and the metadata flag sealed with the file key. */
function computePerms(P: number, fileKey: Uint8Array, encryptMetadata: boolean): Uint8Array {
  const block = concat(int32LittleEndian(P), Uint8Array.of(0xff, 0xff, 0xff, 0xff), Uint8Array.of(encryptMetadata ? 0x54 : 0x46, 0x61, 0x64, 0x62), randomBytes(4));
  return aesEncryptNoPadding(fileKey, block);
}

/** Revision 6 security for new passwords; an empty owner password falls back to the user password. */
export function createFreshSecurity(userPassword: string, ownerPassword: string, permissions: Permissions): FreshSecurity {
  const fileKey = randomBytes(32);
  const user = modernPasswordBytes(userPassword);
  const owner = ownerPassword !== "" ? modernPasswordBytes(ownerPassword) : userPassword !== "" ? user : new TextEncoder().encode(toHex(randomBytes(16)));
  const u = computePasswordValues(user, fileKey, new Uint8Array(0));
  const o = computePasswordValues(owner, fileKey, u.hash);
  const P = permissionsToP(permissions);
  const Perms = computePerms(P, fileKey, true);
  const stdCF = new PdfDict(new Map<string, PdfValue>([["AuthEvent", pdfName("DocOpen")], ["CFM", pdfName("AESV3")], ["Length", 32]]));
  const encryptDict = new PdfDict(
    new Map<string, PdfValue>([
      ["Filter", pdfName("Standard")],
      ["V", 5],
      ["R", 6],
      ["Length", 256],
      ["CF", new PdfDict(new Map([["StdCF", stdCF]]))],
      ["StmF", pdfName("StdCF")],
      ["StrF", pdfName("StdCF")],
      ["P", P],
      ["O", hexString(o.hash)],
      ["U", hexString(u.hash)],
      ["OE", hexString(o.wrapped)],
      ["UE", hexString(u.wrapped)],
      ["Perms", hexString(Perms)],
      ["EncryptMetadata", true],
    ]),
  );
  const params = readSecurityParameters(encryptDict, new Uint8Array(0));
  return { context: { params, fileKey }, encryptDict };
}

function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
