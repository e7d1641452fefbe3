// X.509 certificates as the verifier and the signing feature need them: names, serial, validity,
// key and the parts that let an issuer's key check the certificate's own signature.
import { child, contentOf, decodeOid, decodeString, decodeTime, encodingOf, parseDer, sameBytes, toHex, unsignedInteger, type DerNode } from "./der";

export const OID = {
  signedData: "1.2.840.113549.1.7.2",
  data: "1.2.840.113549.1.7.1",
  tstInfo: "1.2.840.113549.1.9.16.1.4",
  contentType: "1.2.840.113549.1.9.3",
  messageDigest: "1.2.840.113549.1.9.4",
  signingTime: "1.2.840.113549.1.9.5",
  timeStampToken: "1.2.840.113549.1.9.16.2.14",
  commonName: "2.5.4.3",
  org: "2.5.4.10",
  orgUnit: "2.5.4.11",
  email: "1.2.840.113549.1.9.1",
  rsaEncryption: "1.2.840.113549.1.1.1",
} as const;

const EC_PUBLIC_KEY = "1.2.840.10045.2.1";
const SUBJECT_KEY_ID = "2.5.29.14";

export const CURVES: Readonly<Record<string, { name: "P-256" | "P-384" | "P-521"; size: number }>> = {
  "1.2.840.10045.3.1.7": { name: "P-256", size: 32 },
  "1.3.132.0.34": { name: "P-384", size: 48 },
  "1.3.132.0.35": { name: "P-521", size: 66 },
};

export interface NameRecord {
  readonly commonName?: string;
  readonly organization?: string;
  readonly orgUnit?: string;
  readonly email?: string;
  readonly text: string;
}

export interface CertificateInfo {
  readonly der: Uint8Array;
  readonly subject: NameRecord;
  readonly issuer: NameRecord;
  readonly serialHex: string;
  readonly notBefore: number | null;
  readonly notAfter: number | null;
  /** The names agree; whether the certificate really signed itself is `issuerCheck`'s job. */
  readonly selfSigned: boolean;
  readonly keyAlgorithm: string;
  /** Modulus length for RSA keys, else 0. */
  readonly rsaBits: number;
  readonly issuerRaw: Uint8Array;
  readonly subjectRaw: Uint8Array;
  readonly serialRaw: Uint8Array;
  readonly subjectKeyId?: Uint8Array;
  readonly spki: Uint8Array;
  readonly spkiOid: string;
  readonly curveOid?: string;
  /** What the issuer signed, its algorithm and the signature value. */
  readonly tbs: Uint8Array;
  readonly signatureOid: string;
  readonly signatureAlgorithm: Uint8Array;
  readonly signatureValue: Uint8Array;
}

const LABELS: Readonly<Record<string, string>> = {
  "2.5.4.3": "CN",
  "2.5.4.10": "O",
  "2.5.4.11": "OU",
  "2.5.4.6": "C",
  "2.5.4.7": "L",
  "2.5.4.8": "ST",
  "1.2.840.113549.1.9.1": "E",
};

export function parseName(node: DerNode | undefined): NameRecord {
  const parts: string[] = [];
  const first: Record<string, string> = {};
  for (const rdn of node?.children ?? []) {
    for (const attribute of rdn.children) {
      const oid = decodeOid(attribute.children[0]);
      const valueNode = attribute.children[1];
      const value = valueNode ? decodeString(valueNode) : "";
      first[oid] ??= value;
      parts.push(`${LABELS[oid] ?? oid}=${value}`);
    }
  }
  return {
    commonName: first[OID.commonName],
    organization: first[OID.org],
    orgUnit: first[OID.orgUnit],
    email: first[OID.email],
    text: parts.join(", "),
  };
}

/** BIT STRING content without its unused-bits byte. */
export function bitStringBytes(node: DerNode | undefined): Uint8Array {
  if (!node) return new Uint8Array();
  return contentOf(node).subarray(1);
}

function keyDetails(spkiNode: DerNode): { keyAlgorithm: string; rsaBits: number; spkiOid: string; curveOid?: string } {
  const algorithm = child(spkiNode, 0);
  const spkiOid = decodeOid(child(algorithm, 0));
  if (spkiOid === OID.rsaEncryption) {
    try {
      const key = parseDer(bitStringBytes(child(spkiNode, 1)));
      const modulus = unsignedInteger(child(key, 0));
      let bits = modulus.length * 8;
      if (modulus.length > 0) bits -= Math.clz32(modulus[0]) - 24;
      return { keyAlgorithm: `RSA ${bits}`, rsaBits: bits, spkiOid };
    } catch {
      return { keyAlgorithm: "RSA", rsaBits: 0, spkiOid };
    }
  }
  if (spkiOid === EC_PUBLIC_KEY) {
    const parameter = child(algorithm, 1);
    const curveOid = parameter && parameter.tag === 0x06 ? decodeOid(parameter) : undefined;
    const curve = curveOid ? CURVES[curveOid] : undefined;
    return { keyAlgorithm: curve ? `EC ${curve.name}` : "EC", rsaBits: 0, spkiOid, curveOid };
  }
  return { keyAlgorithm: spkiOid, rsaBits: 0, spkiOid };
}

/** Throws on bytes that are not a certificate. */
export function parseCertificate(der: Uint8Array): CertificateInfo {
  const root = parseDer(der);
  const tbs = child(root, 0);
  if (!tbs || tbs.tag !== 0x30) throw new Error("Not a certificate");
  const shift = child(tbs, 0)?.tag === 0xa0 ? 1 : 0;
  const serial = child(tbs, shift);
  const issuer = child(tbs, shift + 2);
  const validity = child(tbs, shift + 3);
  const subject = child(tbs, shift + 4);
  const spki = child(tbs, shift + 5);
  if (!serial || !issuer || !subject || !spki || !validity) throw new Error("Not a certificate");
  let subjectKeyId: Uint8Array | undefined;
  for (const extra of tbs.children.slice(shift + 6)) {
    if (extra.tag !== 0xa3) continue;
    for (const extension of child(extra, 0)?.children ?? []) {
      if (decodeOid(child(extension, 0)) !== SUBJECT_KEY_ID) continue;
      const holder = extension.children[extension.children.length - 1];
      try {
        subjectKeyId = contentOf(parseDer(contentOf(holder)));
      } catch {
        subjectKeyId = undefined;
      }
    }
  }
  const issuerRaw = encodingOf(issuer);
  const subjectRaw = encodingOf(subject);
  const serialRaw = contentOf(serial);
  return {
    der: encodingOf(root),
    subject: parseName(subject),
    issuer: parseName(issuer),
    serialHex: toHex(serialRaw),
    notBefore: decodeTime(child(validity, 0)),
    notAfter: decodeTime(child(validity, 1)),
    selfSigned: sameBytes(issuerRaw, subjectRaw),
    ...keyDetails(spki),
    issuerRaw,
    subjectRaw,
    serialRaw,
    subjectKeyId,
    spki: encodingOf(spki),
    tbs: encodingOf(tbs),
    signatureOid: decodeOid(child(child(root, 1), 0)),
    signatureAlgorithm: child(root, 1) ? encodingOf(child(root, 1)!) : new Uint8Array(),
    signatureValue: bitStringBytes(child(root, 2)),
  };
}
