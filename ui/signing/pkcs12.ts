// PKCS#12 (.pfx / .p12) files: reading the key and certificate bags of old and new files (RC2,
// 3DES and PBES2 with AES; SHA-1 and SHA-2 MACs) and writing new ones with PBES2 (PBKDF2-HMAC-
// SHA256, AES-256-CBC) and an HMAC-SHA256 integrity MAC.
import { cbc } from "@noble/ciphers/aes.js";
import { hmac } from "@noble/hashes/hmac.js";
import { sha1 } from "@noble/hashes/legacy.js";
import { pbkdf2Async } from "@noble/hashes/pbkdf2.js";
import { sha224, sha256, sha384, sha512 } from "@noble/hashes/sha2.js";
import type { CHash } from "@noble/hashes/utils.js";
import { child, contentOf, decodeOid, encodingOf, joinBytes, parseDer, sameBytes, type DerNode } from "./der";
import { bmp, bmpBytes, explicit, int, nullValue, octets, oid, seq, set, type Der } from "./derWriter";

/** Failures the caller tells apart; the message is one of these words and maybe a detail. */
export class Pkcs12Error extends Error {
  constructor(
    readonly code: "NOT_PFX" | "BAD_PASSWORD" | "UNSUPPORTED",
    readonly detail?: string,
  ) {
    super(detail ? `${code}: ${detail}` : code);
  }
}

export interface Pkcs12Contents {
  /** PKCS#8 PrivateKeyInfo DER of each key bag, shrouded bags first. */
  readonly keys: Uint8Array[];
  /** DER of each X.509 certificate bag, in file order. */
  readonly certificates: Uint8Array[];
}

const OIDS = {
  data: "1.2.840.113549.1.7.1",
  encryptedData: "1.2.840.113549.1.7.6",
  keyBag: "1.2.840.113549.1.12.10.1.1",
  shroudedKeyBag: "1.2.840.113549.1.12.10.1.2",
  certBag: "1.2.840.113549.1.12.10.1.3",
  safeContentsBag: "1.2.840.113549.1.12.10.1.6",
  x509Certificate: "1.2.840.113549.1.9.22.1",
  friendlyName: "1.2.840.113549.1.9.20",
  localKeyId: "1.2.840.113549.1.9.21",
  pbes2: "1.2.840.113549.1.5.13",
  pbkdf2: "1.2.840.113549.1.5.12",
  hmacWithSha256: "1.2.840.113549.2.9",
  aes256Cbc: "2.16.840.1.101.3.4.1.42",
  sha256: "2.16.840.1.101.3.4.2.1",
} as const;

const HASHES: Readonly<Record<string, CHash>> = {
  "1.3.14.3.2.26": sha1,
  "2.16.840.1.101.3.4.2.4": sha224,
  "2.16.840.1.101.3.4.2.1": sha256,
  "2.16.840.1.101.3.4.2.2": sha384,
  "2.16.840.1.101.3.4.2.3": sha512,
};

const PRFS: Readonly<Record<string, CHash>> = {
  "1.2.840.113549.2.7": sha1,
  "1.2.840.113549.2.8": sha224,
  "1.2.840.113549.2.9": sha256,
  "1.2.840.113549.2.10": sha384,
  "1.2.840.113549.2.11": sha512,
};

const AES_KEY_BYTES: Readonly<Record<string, number>> = {
  "2.16.840.1.101.3.4.1.2": 16,
  "2.16.840.1.101.3.4.1.22": 24,
  "2.16.840.1.101.3.4.1.42": 32,
};
const DES_EDE3_CBC = "1.2.840.113549.3.7";

// The PKCS#12 password-based schemes: key bytes and cipher.
const PKCS12_PBE: Readonly<Record<string, { keyBytes: number; cipher: "3des" | "rc2"; rc2Bits?: number }>> = {
  "1.2.840.113549.1.12.1.3": { keyBytes: 24, cipher: "3des" },
  "1.2.840.113549.1.12.1.4": { keyBytes: 16, cipher: "3des" },
  "1.2.840.113549.1.12.1.5": { keyBytes: 16, cipher: "rc2", rc2Bits: 128 },
  "1.2.840.113549.1.12.1.6": { keyBytes: 5, cipher: "rc2", rc2Bits: 40 },
};

/** How one password is presented: UTF-16 for the PKCS#12 key derivation, bytes for PBES2. */
interface PasswordForms {
  readonly bmp: Uint8Array;
  readonly bytes: Uint8Array;
}

export function passwordForms(password: string, asUtf8Units = false): PasswordForms[] {
  const utf8 = new TextEncoder().encode(password);
  if (asUtf8Units) return [{ bmp: bmpBytes(String.fromCharCode(...utf8), true), bytes: utf8 }];
  // An empty password is written either as two zero bytes or as nothing at all.
  if (password === "") return [{ bmp: new Uint8Array(2), bytes: utf8 }, { bmp: new Uint8Array(0), bytes: utf8 }];
  return [{ bmp: bmpBytes(password, true), bytes: utf8 }];
}

/** The key derivation of PKCS#12 (RFC 7292 appendix B). */
export function pkcs12Kdf(hash: CHash, password: Uint8Array, salt: Uint8Array, id: number, iterations: number, size: number): Uint8Array {
  const u = hash.outputLen;
  const v = hash.blockLen;
  const fill = (src: Uint8Array): Uint8Array => {
    if (src.length === 0) return new Uint8Array(0);
    const out = new Uint8Array(v * Math.ceil(src.length / v));
    for (let i = 0; i < out.length; i++) out[i] = src[i % src.length];
    return out;
  };
  const d = new Uint8Array(v).fill(id);
  const i = joinBytes([fill(salt), fill(password)]);
  const out = new Uint8Array(size);
  for (let done = 0; done < size; done += u) {
    let a = hash(joinBytes([d, i]));
    for (let k = 1; k < iterations; k++) a = hash(a);
    out.set(a.subarray(0, Math.min(u, size - done)), done);
    if (done + u >= size) break;
    const b = fill(a);
    for (let j = 0; j < i.length; j += v) {
      let carry = 1;
      for (let k = v - 1; k >= 0; k--) {
        carry += i[j + k] + b[k];
        i[j + k] = carry & 0xff;
        carry >>>= 8;
      }
    }
  }
  return out;
}

function octetContent(node: DerNode | undefined): Uint8Array {
  if (!node) throw new Pkcs12Error("NOT_PFX", "missing content");
  // BER writers split long octet strings into pieces.
  if (node.constructed && (node.tag === 0x24 || node.tag === 0xa0 || node.tag === 0x80)) return joinBytes(node.children.map(octetContent));
  return contentOf(node);
}

async function legacyDecrypt(cipher: "3des" | "rc2", key: Uint8Array, iv: Uint8Array, data: Uint8Array, rc2Bits = 128): Promise<Uint8Array> {
  const forge = (await import("node-forge")).default;
  const bin = (b: Uint8Array) => String.fromCharCode(...b);
  const decipher =
    cipher === "3des"
      ? forge.cipher.createDecipher("3DES-CBC", forge.util.createBuffer(bin(key.length === 16 ? joinBytes([key, key.subarray(0, 8)]) : key)))
      : forge.rc2.createDecryptionCipher(forge.util.createBuffer(bin(key)), rc2Bits);
  const ivBuffer = forge.util.createBuffer(bin(iv));
  // The two ciphers take their IV in different shapes.
  if (cipher === "3des") decipher.start({ iv: ivBuffer } as never);
  else decipher.start(ivBuffer as never);
  decipher.update(forge.util.createBuffer(bin(data)));
  if (!decipher.finish()) throw new Pkcs12Error("BAD_PASSWORD", "padding");
  const out = decipher.output.getBytes();
  return Uint8Array.from(out, (c) => c.charCodeAt(0));
}

async function decrypt(algorithm: DerNode | undefined, data: Uint8Array, password: PasswordForms): Promise<Uint8Array> {
  const algo = decodeOid(child(algorithm, 0));
  const params = child(algorithm, 1);
  const pbe = PKCS12_PBE[algo];
  if (pbe) {
    const salt = contentOf(child(params, 0)!);
    const iterations = Number(integerValue(child(params, 1)) ?? 1);
    const key = pkcs12Kdf(sha1, password.bmp, salt, 1, iterations, pbe.keyBytes);
    const iv = pkcs12Kdf(sha1, password.bmp, salt, 2, iterations, 8);
    return legacyDecrypt(pbe.cipher, key, iv, data, pbe.rc2Bits);
  }
  if (algo === OIDS.pbes2) {
    const kdf = child(params, 0);
    const scheme = child(params, 1);
    if (decodeOid(child(kdf, 0)) !== OIDS.pbkdf2) throw new Pkcs12Error("UNSUPPORTED", "key derivation");
    const kdfParams = child(kdf, 1);
    const salt = contentOf(child(kdfParams, 0)!);
    const iterations = Number(integerValue(child(kdfParams, 1)) ?? 1);
    let prf: CHash = sha1;
    for (const extra of kdfParams?.children.slice(2) ?? []) {
      if (extra.tag === 0x30) {
        const found = PRFS[decodeOid(child(extra, 0))];
        if (!found) throw new Pkcs12Error("UNSUPPORTED", "PRF");
        prf = found;
      }
    }
    const cipherOid = decodeOid(child(scheme, 0));
    const iv = contentOf(child(scheme, 1)!);
    const aesBytes = AES_KEY_BYTES[cipherOid];
    if (aesBytes) {
      const key = await pbkdf2Async(prf, password.bytes, salt, { c: iterations, dkLen: aesBytes });
      try {
        return cbc(key, iv).decrypt(data);
      } catch {
        throw new Pkcs12Error("BAD_PASSWORD", "padding");
      }
    }
    if (cipherOid === DES_EDE3_CBC) {
      const key = await pbkdf2Async(prf, password.bytes, salt, { c: iterations, dkLen: 24 });
      return legacyDecrypt("3des", key, iv, data);
    }
    throw new Pkcs12Error("UNSUPPORTED", `cipher ${cipherOid}`);
  }
  throw new Pkcs12Error("UNSUPPORTED", `encryption ${algo}`);
}

function integerValue(node: DerNode | undefined): bigint | undefined {
  if (!node || node.tag !== 0x02) return undefined;
  let v = 0n;
  for (const b of contentOf(node)) v = (v << 8n) | BigInt(b);
  return v;
}

function verifyMac(pfx: DerNode, authSafe: Uint8Array, password: PasswordForms): boolean {
  const macData = child(pfx, 2);
  if (!macData) return true;
  const digestInfo = child(macData, 0);
  const algo = decodeOid(child(child(digestInfo, 0), 0));
  const hash = HASHES[algo];
  if (!hash) throw new Pkcs12Error("UNSUPPORTED", `MAC ${algo}`);
  const expected = contentOf(child(digestInfo, 1)!);
  const salt = contentOf(child(macData, 1)!);
  const iterations = Number(integerValue(child(macData, 2)) ?? 1);
  const key = pkcs12Kdf(hash, password.bmp, salt, 3, iterations, hash.outputLen);
  return sameBytes(hmac(hash, key, authSafe), expected);
}

async function readBags(safeContents: Uint8Array, password: PasswordForms, out: { keys: Uint8Array[]; shrouded: Uint8Array[]; certificates: Uint8Array[] }, depth = 0): Promise<void> {
  if (depth > 4) return;
  const bags = parseDer(safeContents);
  for (const bag of bags.children) {
    const type = decodeOid(child(bag, 0));
    const value = child(child(bag, 1), 0);
    if (!value) continue;
    if (type === OIDS.keyBag) out.keys.push(encodingOf(value));
    else if (type === OIDS.shroudedKeyBag) {
      const plain = await decrypt(child(value, 0), octetContent(child(value, 1)), password);
      try {
        out.shrouded.push(encodingOf(parseDer(plain)));
      } catch {
        throw new Pkcs12Error("BAD_PASSWORD", "key");
      }
    } else if (type === OIDS.certBag) {
      if (decodeOid(child(value, 0)) === OIDS.x509Certificate) out.certificates.push(octetContent(child(child(value, 1), 0)));
    } else if (type === OIDS.safeContentsBag) {
      await readBags(encodingOf(value), password, out, depth + 1);
    }
  }
}

async function readWith(pfx: DerNode, authSafe: Uint8Array, password: PasswordForms): Promise<Pkcs12Contents> {
  if (!verifyMac(pfx, authSafe, password)) throw new Pkcs12Error("BAD_PASSWORD", "MAC");
  const out = { keys: [] as Uint8Array[], shrouded: [] as Uint8Array[], certificates: [] as Uint8Array[] };
  for (const info of parseDer(authSafe).children) {
    const type = decodeOid(child(info, 0));
    const content = child(child(info, 1), 0);
    if (type === OIDS.data) await readBags(octetContent(content), password, out);
    else if (type === OIDS.encryptedData) {
      const encrypted = child(content, 1);
      const plain = await decrypt(child(encrypted, 1), octetContent(child(encrypted, 2)), password);
      try {
        parseDer(plain);
      } catch {
        throw new Pkcs12Error("BAD_PASSWORD", "contents");
      }
      await readBags(plain, password, out);
    }
  }
  return { keys: [...out.shrouded, ...out.keys], certificates: out.certificates };
}

/** Opens a PKCS#12 file. Throws Pkcs12Error. */
export async function readPkcs12(bytes: Uint8Array, password: string, asUtf8Units = false): Promise<Pkcs12Contents> {
  let pfx: DerNode;
  let authSafe: Uint8Array;
  try {
    pfx = parseDer(bytes);
    if (pfx.tag !== 0x30 || decodeOid(child(child(pfx, 1), 0)) !== OIDS.data) throw new Error("not PKCS#12");
    authSafe = octetContent(child(child(child(pfx, 1), 1), 0));
  } catch (e) {
    throw new Pkcs12Error("NOT_PFX", e instanceof Error ? e.message : undefined);
  }
  let first: unknown;
  for (const form of passwordForms(password, asUtf8Units)) {
    try {
      return await readWith(pfx, authSafe, form);
    } catch (e) {
      first ??= e;
    }
  }
  if (first instanceof Pkcs12Error) throw first;
  throw new Pkcs12Error("NOT_PFX", first instanceof Error ? first.message : undefined);
}

export interface Pkcs12Input {
  /** PKCS#8 PrivateKeyInfo DER. */
  readonly key: Uint8Array;
  readonly certificate: Uint8Array;
  readonly friendlyName: string;
  readonly password: string;
  readonly iterations?: number;
}

export const PFX_ITERATIONS = 100_000;

const contentInfo = (type: string, content: Der): Der => seq(oid(type), explicit(0, content));

/** A new .pfx: the certificate in a plain bag, the key under PBES2 with AES-256, an HMAC-SHA256 MAC. */
export async function writePkcs12(input: Pkcs12Input): Promise<Uint8Array> {
  const iterations = input.iterations ?? PFX_ITERATIONS;
  const random = (n: number) => crypto.getRandomValues(new Uint8Array(n));
  const attributes = set(
    seq(oid(OIDS.friendlyName), set(bmp(input.friendlyName))),
    seq(oid(OIDS.localKeyId), set(octets(sha1(input.certificate)))),
  );
  const salt = random(16);
  const iv = random(16);
  const password = new TextEncoder().encode(input.password);
  const key = await pbkdf2Async(sha256, password, salt, { c: iterations, dkLen: 32 });
  const encrypted = cbc(key, iv).encrypt(input.key);
  const algorithm = seq(
    oid(OIDS.pbes2),
    seq(seq(oid(OIDS.pbkdf2), seq(octets(salt), int(iterations), seq(oid(OIDS.hmacWithSha256), nullValue()))), seq(oid(OIDS.aes256Cbc), octets(iv))),
  );
  const keyBag = seq(oid(OIDS.shroudedKeyBag), explicit(0, seq(algorithm, octets(encrypted))), attributes);
  const certBag = seq(oid(OIDS.certBag), explicit(0, seq(oid(OIDS.x509Certificate), explicit(0, octets(input.certificate)))), attributes);
  const authSafe = seq(contentInfo(OIDS.data, octets(seq(certBag))), contentInfo(OIDS.data, octets(seq(keyBag))));
  const macSalt = random(16);
  const macKey = pkcs12Kdf(sha256, bmpBytes(input.password, true), macSalt, 3, iterations, 32);
  const mac = hmac(sha256, macKey, authSafe);
  const macData = seq(seq(seq(oid(OIDS.sha256), nullValue()), octets(mac)), octets(macSalt), int(iterations));
  return seq(int(3), contentInfo(OIDS.data, octets(authSafe)), macData);
}
