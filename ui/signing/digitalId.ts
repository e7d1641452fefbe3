// Digital IDs: an RSA signing key with its certificate chain, opened from a .pfx / .p12 file or
// created on the spot as a self-signed ID and written as a new .pfx.
import { sha1 } from "@noble/hashes/legacy.js";
import { parseCertificate, type CertificateInfo } from "./certificate";
import { child, contentOf, decodeOid, parseDer, sameBytes, unsignedInteger } from "./der";
import { bitString, bool, explicit, ia5, int, nullValue, octets, oid, printable, seq, set, time, unsignedInt, utf8, type Der } from "./derWriter";
import { Pkcs12Error, readPkcs12, writePkcs12 } from "./pkcs12";
import { SignError } from "./pdfSign";

export interface DigitalId {
  /** RSASSA-PKCS1-v1_5 / SHA-256 signing key. */
  readonly key: CryptoKey;
  /** DER certificates: the signer's first, then its issuers as far as the file has them. */
  readonly chain: Uint8Array[];
  readonly info: CertificateInfo;
}

const RSA = "1.2.840.113549.1.1.1";
const EC = "1.2.840.10045.2.1";
const KEY_ALGORITHMS: Readonly<Record<string, string>> = {
  [RSA]: "RSA",
  [EC]: "ECDSA",
  "1.2.840.10040.4.1": "DSA",
  "1.3.101.112": "Ed25519",
  "1.3.101.113": "Ed448",
  "1.2.840.113549.1.1.10": "RSA-PSS",
};
const KEY_USAGE = "2.5.29.15";
const RSA_SHA256 = { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" } as const;

/** The algorithm of a PKCS#8 key, by its own identifier. */
export function keyAlgorithm(pkcs8: Uint8Array): string {
  try {
    const oidText = decodeOid(child(child(parseDer(pkcs8), 1), 0));
    return KEY_ALGORITHMS[oidText] ?? oidText;
  } catch {
    return "unknown";
  }
}

function rsaModulusOfKey(pkcs8: Uint8Array): Uint8Array | undefined {
  try {
    const rsa = parseDer(contentOf(child(parseDer(pkcs8), 2)!));
    return unsignedInteger(child(rsa, 1));
  } catch {
    return undefined;
  }
}

function rsaModulusOfCertificate(info: CertificateInfo): Uint8Array | undefined {
  if (info.spkiOid !== RSA) return undefined;
  try {
    const spki = parseDer(info.spki);
    const key = parseDer(contentOf(child(spki, 1)!).subarray(1));
    return unsignedInteger(child(key, 0));
  } catch {
    return undefined;
  }
}

/** Key usage bits 0 and 1 (digitalSignature, nonRepudiation); undefined without the extension. */
export function allowsSigning(certificate: Uint8Array): boolean {
  const tbs = child(parseDer(certificate), 0);
  for (const extra of tbs?.children ?? []) {
    if (extra.tag !== 0xa3) continue;
    for (const extension of child(extra, 0)?.children ?? []) {
      if (decodeOid(child(extension, 0)) !== KEY_USAGE) continue;
      const holder = extension.children[extension.children.length - 1];
      const bits = contentOf(parseDer(contentOf(holder)));
      return bits.length > 1 && (bits[1] & 0xc0) !== 0;
    }
  }
  return true;
}

/** The signer's certificate, then each issuer found by name among the others. */
export function signerChain(signer: CertificateInfo, others: readonly CertificateInfo[]): Uint8Array[] {
  const chain = [signer];
  let current = signer;
  while (!current.selfSigned && chain.length < 10) {
    const issuer = others.find((c) => !chain.includes(c) && sameBytes(c.subjectRaw, current.issuerRaw));
    if (!issuer) break;
    chain.push(issuer);
    current = issuer;
  }
  return chain.map((c) => c.der);
}

async function importSigningKey(pkcs8: Uint8Array): Promise<CryptoKey> {
  return crypto.subtle.importKey("pkcs8", pkcs8 as BufferSource, RSA_SHA256, false, ["sign"]);
}

function classify(error: unknown): SignError {
  if (error instanceof Pkcs12Error) {
    return new SignError(error.code === "BAD_PASSWORD" ? "BAD_PASSWORD" : "NOT_PFX", error.detail);
  }
  return new SignError("NOT_PFX", error instanceof Error ? error.message : String(error));
}

/** Opens a .pfx / .p12 file. Throws SignError with BAD_PASSWORD, NOT_PFX, NO_KEY, ECDSA_UNSUPPORTED, KEY_UNSUPPORTED or KEY_USAGE. */
export async function loadDigitalId(bytes: Uint8Array, password: string): Promise<DigitalId> {
  let contents;
  try {
    contents = await readPkcs12(bytes, password);
  } catch (first) {
    // Files written by tools that took the password's UTF-8 bytes for its characters.
    if (!/[^\u0000-\u007f]/.test(password)) throw classify(first);
    try {
      contents = await readPkcs12(bytes, password, true);
    } catch {
      throw classify(first);
    }
  }
  const certificates: CertificateInfo[] = [];
  for (const der of contents.certificates) {
    try {
      certificates.push(parseCertificate(der));
    } catch {
      /* a damaged certificate is not the signer's */
    }
  }
  if (contents.keys.length === 0) throw new SignError("NO_KEY");
  const pkcs8 = contents.keys[0];
  const algorithm = keyAlgorithm(pkcs8);
  if (algorithm === "ECDSA") throw new SignError("ECDSA_UNSUPPORTED");
  if (algorithm !== "RSA") throw new SignError("KEY_UNSUPPORTED", algorithm);
  const modulus = rsaModulusOfKey(pkcs8);
  const signer = modulus && certificates.find((c) => {
    const m = rsaModulusOfCertificate(c);
    return m !== undefined && sameBytes(m, modulus);
  });
  if (!signer) throw new SignError("NO_KEY");
  if (!allowsSigning(signer.der)) throw new SignError("KEY_USAGE");
  let key: CryptoKey;
  try {
    key = await importSigningKey(pkcs8);
  } catch (e) {
    throw new SignError("KEY_UNSUPPORTED", `RSA: ${e instanceof Error ? e.message : String(e)}`);
  }
  return { key, chain: signerChain(signer, certificates.filter((c) => c !== signer)), info: signer };
}

/** Whether the ID's certificate is valid at `now`. */
export function idValidAt(id: DigitalId, now = Date.now()): boolean {
  const { notBefore, notAfter } = id.info;
  return !(notBefore !== null && now < notBefore) && !(notAfter !== null && now > notAfter);
}

/** ID_EXPIRED when the certificate is not valid now: nothing may be signed with it. */
export function checkIdForSigning(id: DigitalId, now = Date.now()): void {
  if (!idValidAt(id, now)) throw new SignError("ID_EXPIRED");
}

export interface NewIdFields {
  readonly name: string;
  readonly email?: string;
  readonly organization?: string;
  readonly orgUnit?: string;
  readonly country?: string;
  readonly password: string;
  readonly years?: number;
}

const rdn = (type: string, value: Der): Der => set(seq(oid(type), value));

function subjectName(f: NewIdFields): Der {
  const parts = [rdn("2.5.4.3", utf8(f.name.trim()))];
  if (f.orgUnit?.trim()) parts.push(rdn("2.5.4.11", utf8(f.orgUnit.trim())));
  if (f.organization?.trim()) parts.push(rdn("2.5.4.10", utf8(f.organization.trim())));
  if (f.country?.trim()) parts.push(rdn("2.5.4.6", printable(f.country.trim().slice(0, 2).toUpperCase())));
  if (f.email?.trim()) parts.push(rdn("1.2.840.113549.1.9.1", ia5(f.email.trim())));
  return seq(...parts);
}

const extension = (type: string, critical: boolean, value: Der): Der =>
  critical ? seq(oid(type), bool(true), octets(value)) : seq(oid(type), octets(value));

/** A 2048-bit RSA key and a self-signed certificate, with the .pfx that holds both. */
export async function createSelfSignedId(fields: NewIdFields, now = Date.now()): Promise<{ pfx: Uint8Array; id: DigitalId }> {
  const pair = (await crypto.subtle.generateKey(
    { ...RSA_SHA256, modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]) },
    true,
    ["sign", "verify"],
  )) as CryptoKeyPair;
  const spki = new Uint8Array(await crypto.subtle.exportKey("spki", pair.publicKey));
  const pkcs8 = new Uint8Array(await crypto.subtle.exportKey("pkcs8", pair.privateKey));
  const serial = crypto.getRandomValues(new Uint8Array(16));
  serial[0] &= 0x7f;
  if (serial[0] === 0) serial[0] = 0x01;
  const notAfter = new Date(now);
  notAfter.setUTCFullYear(notAfter.getUTCFullYear() + (fields.years ?? 5));
  const name = subjectName(fields);
  const publicKeyBits = contentOf(child(parseDer(spki), 1)!).subarray(1);
  const sha256WithRsa = seq(oid("1.2.840.113549.1.1.11"), nullValue());
  const extensions = seq(
    extension("2.5.29.19", true, seq()),
    // digitalSignature, nonRepudiation, dataEncipherment
    extension("2.5.29.15", true, bitString(new Uint8Array([0xd0]), 4)),
    extension("2.5.29.37", false, seq(oid("1.3.6.1.5.5.7.3.4"), oid("1.2.840.113583.1.1.5"))),
    extension("2.5.29.14", false, octets(sha1(publicKeyBits))),
  );
  const tbs = seq(
    explicit(0, int(2)),
    unsignedInt(serial),
    sha256WithRsa,
    name,
    seq(time(now - 60_000), time(notAfter.getTime())),
    name,
    spki,
    explicit(3, extensions),
  );
  const signature = new Uint8Array(await crypto.subtle.sign(RSA_SHA256, pair.privateKey, tbs as BufferSource));
  const certificate = seq(tbs, sha256WithRsa, bitString(signature));
  const pfx = await writePkcs12({ key: pkcs8, certificate, friendlyName: fields.name.trim(), password: fields.password });
  const key = await importSigningKey(pkcs8);
  return { pfx, id: { key, chain: [certificate], info: parseCertificate(certificate) } };
}


