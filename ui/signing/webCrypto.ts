// Digests and signature checks through Web Crypto. A check answers true, false, or null when it
// could not be made (unknown algorithm, a key Web Crypto will not take): never false for that.
import { CURVES, OID, type CertificateInfo } from "./certificate";
import { child, decodeOid, parseDer, unsignedInteger, type DerNode } from "./der";

export type HashName = "SHA-1" | "SHA-256" | "SHA-384" | "SHA-512";

const DIGESTS: Readonly<Record<string, HashName>> = {
  "1.3.14.3.2.26": "SHA-1",
  "2.16.840.1.101.3.4.2.1": "SHA-256",
  "2.16.840.1.101.3.4.2.2": "SHA-384",
  "2.16.840.1.101.3.4.2.3": "SHA-512",
  "1.2.840.113549.1.1.5": "SHA-1",
  "1.2.840.113549.1.1.11": "SHA-256",
  "1.2.840.113549.1.1.12": "SHA-384",
  "1.2.840.113549.1.1.13": "SHA-512",
};

export function digestName(oid: string): HashName | undefined {
  return DIGESTS[oid];
}

type Kind = "rsa" | "pss" | "ecdsa";

const SIGNATURES: Readonly<Record<string, { kind: Kind; hash?: HashName }>> = {
  "1.2.840.113549.1.1.1": { kind: "rsa" },
  "1.2.840.113549.1.1.5": { kind: "rsa", hash: "SHA-1" },
  "1.2.840.113549.1.1.11": { kind: "rsa", hash: "SHA-256" },
  "1.2.840.113549.1.1.12": { kind: "rsa", hash: "SHA-384" },
  "1.2.840.113549.1.1.13": { kind: "rsa", hash: "SHA-512" },
  "1.2.840.113549.1.1.10": { kind: "pss" },
  "1.2.840.10045.2.1": { kind: "ecdsa" },
  "1.2.840.10045.4.1": { kind: "ecdsa", hash: "SHA-1" },
  "1.2.840.10045.4.3.2": { kind: "ecdsa", hash: "SHA-256" },
  "1.2.840.10045.4.3.3": { kind: "ecdsa", hash: "SHA-384" },
  "1.2.840.10045.4.3.4": { kind: "ecdsa", hash: "SHA-512" },
};

const MGF1 = "1.2.840.113549.1.1.8";

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error("WebCrypto không có sẵn");
  return s;
}

/** Web Crypto takes views as they are; only the typings want a plain ArrayBuffer behind them. */
function buffer(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  return bytes as Uint8Array<ArrayBuffer>;
}

export async function digest(algorithm: HashName, bytes: Uint8Array): Promise<Uint8Array> {
  return new Uint8Array(await subtle().digest(algorithm, buffer(bytes)));
}

/** The signature algorithm as the panel shows it: "RSA SHA-256", "ECDSA SHA-384", "PSS SHA-256". */
export function signatureAlgorithmText(oid: string, digest: HashName | undefined, pssHash?: HashName): string {
  const entry = SIGNATURES[oid];
  if (!entry) return oid;
  const hash = entry.kind === "pss" ? pssHash : (entry.hash ?? digest);
  return hash ? `${entry.kind.toUpperCase()} ${hash}` : entry.kind.toUpperCase();
}

interface PssParameters {
  readonly hash: HashName;
  readonly saltLength: number;
}

/** RSASSA-PSS parameters; undefined when Web Crypto cannot check them (a different MGF hash). */
export function pssParameters(parameters: DerNode | undefined): PssParameters | undefined {
  let hash: HashName = "SHA-1";
  let mgfHash: HashName = "SHA-1";
  let saltLength = 20;
  for (const field of parameters?.children ?? []) {
    const inner = child(field, 0);
    if (field.tag === 0xa0) {
      const h = digestName(decodeOid(child(inner, 0)));
      if (!h) return undefined;
      hash = h;
    } else if (field.tag === 0xa1) {
      if (decodeOid(child(inner, 0)) !== MGF1) return undefined;
      const h = digestName(decodeOid(child(child(inner, 1), 0)));
      if (!h) return undefined;
      mgfHash = h;
    } else if (field.tag === 0xa2) {
      const salt = unsignedInteger(inner);
      if (salt.length > 2) return undefined;
      saltLength = salt.reduce((n, b) => n * 256 + b, 0);
    } else if (field.tag === 0xa3) {
      const trailer = unsignedInteger(inner);
      if (trailer.length !== 1 || trailer[0] !== 1) return undefined;
    }
  }
  return mgfHash === hash ? { hash, saltLength } : undefined;
}

/** An ECDSA DER signature as the r‖s pair Web Crypto checks. */
function rawEcdsaSignature(der: Uint8Array, size: number): Uint8Array | undefined {
  const sequence = parseDer(der);
  const r = unsignedInteger(child(sequence, 0));
  const s = unsignedInteger(child(sequence, 1));
  if (r.length > size || s.length > size || sequence.children.length !== 2) return undefined;
  const out = new Uint8Array(size * 2);
  out.set(r, size - r.length);
  out.set(s, size * 2 - s.length);
  return out;
}

export interface SignatureCheck {
  readonly ok: boolean | null;
  /** The hash the algorithm signs with, when known. */
  readonly hash?: HashName;
  readonly text: string;
}

/**
 * Checks `signature` over `data` with the certificate's key. `algorithm` is the AlgorithmIdentifier
 * element; `digest` the hash named beside it (SignerInfo digest algorithm), used where the
 * signature OID leaves the hash open.
 */
export async function verifySignature(
  key: Pick<CertificateInfo, "spki" | "spkiOid" | "curveOid">,
  algorithm: DerNode | undefined,
  digest: HashName | undefined,
  data: Uint8Array,
  signature: Uint8Array,
): Promise<SignatureCheck> {
  const oid = decodeOid(child(algorithm, 0));
  const entry = SIGNATURES[oid];
  if (!entry) return { ok: null, text: oid };
  if (entry.kind === "pss") {
    const params = pssParameters(child(algorithm, 1));
    const text = signatureAlgorithmText(oid, digest, params?.hash);
    if (!params || key.spkiOid !== OID.rsaEncryption) return { ok: null, text, hash: params?.hash };
    const cryptoKey = await importKey(key.spki, { name: "RSA-PSS", hash: params.hash });
    if (!cryptoKey) return { ok: null, text, hash: params.hash };
    return { ok: await safeVerify({ name: "RSA-PSS", saltLength: params.saltLength }, cryptoKey, signature, data), text, hash: params.hash };
  }
  const hash = entry.hash ?? digest;
  const text = signatureAlgorithmText(oid, digest);
  if (!hash) return { ok: null, text };
  if (entry.kind === "rsa") {
    if (key.spkiOid !== OID.rsaEncryption) return { ok: null, text, hash };
    const cryptoKey = await importKey(key.spki, { name: "RSASSA-PKCS1-v1_5", hash });
    if (!cryptoKey) return { ok: null, text, hash };
    if (await safeVerify({ name: "RSASSA-PKCS1-v1_5" }, cryptoKey, signature, data)) return { ok: true, text, hash };
    // Some signers label the signature with one hash and sign with the digest algorithm's. The
    // signed DigestInfo names its hash, so trying that one too cannot accept a forgery.
    if (!digest || digest === hash) return { ok: false, text, hash };
    const other = await importKey(key.spki, { name: "RSASSA-PKCS1-v1_5", hash: digest });
    const ok = !!other && (await safeVerify({ name: "RSASSA-PKCS1-v1_5" }, other, signature, data));
    return ok ? { ok, text: `RSA ${digest}`, hash: digest } : { ok: false, text, hash };
  }
  const curve = key.curveOid ? CURVES[key.curveOid] : undefined;
  if (!curve) return { ok: null, text, hash };
  const cryptoKey = await importKey(key.spki, { name: "ECDSA", namedCurve: curve.name });
  if (!cryptoKey) return { ok: null, text, hash };
  let raw: Uint8Array | undefined;
  try {
    raw = rawEcdsaSignature(signature, curve.size);
  } catch {
    raw = undefined;
  }
  if (!raw) return { ok: false, text, hash };
  return { ok: await safeVerify({ name: "ECDSA", hash }, cryptoKey, raw, data), text, hash };
}

async function importKey(spki: Uint8Array, algorithm: RsaHashedImportParams | EcKeyImportParams): Promise<CryptoKey | null> {
  try {
    return await subtle().importKey("spki", buffer(spki), algorithm, false, ["verify"]);
  } catch (error) {
    if (error instanceof Error && error.message === "WebCrypto không có sẵn") throw error;
    return null;
  }
}

async function safeVerify(
  algorithm: AlgorithmIdentifier | RsaPssParams | EcdsaParams,
  key: CryptoKey,
  signature: Uint8Array,
  data: Uint8Array,
): Promise<boolean> {
  try {
    return await subtle().verify(algorithm, key, buffer(signature), buffer(data));
  } catch {
    return false;
  }
}
