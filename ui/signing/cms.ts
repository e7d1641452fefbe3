// CMS SignedData: the signer, its digest and signature, the certificates it carries (each checked
// against its issuer's key when that issuer is there too) and an RFC 3161 timestamp, which counts
// only when it covers this signature's value and its own signature holds.
import { OID, parseCertificate, type CertificateInfo } from "./certificate";
import { child, contentOf, decodeOid, decodeTime, encodingOf, parseDer, sameBytes, type DerNode } from "./der";
import { digest, digestName, signatureAlgorithmText, verifySignature, type HashName } from "./webCrypto";

/** How a certificate's own signature fared against its issuer's key. */
export type IssuerCheck = "verified" | "failed" | "absent";

export interface CheckedCertificate extends CertificateInfo {
  readonly issuerCheck: IssuerCheck;
}

export type TimestampState = "none" | "verified" | "unverified";

export interface CmsCheck {
  digestOk: boolean;
  signatureOk: boolean | null;
  hash: string;
  signatureAlgorithm: string;
  signer: CheckedCertificate | null;
  certificates: CheckedCertificate[];
  /** The signed signingTime attribute. */
  signingTime: number | null;
  /** genTime of a verified timestamp token. */
  timestamp: number | null;
  timestampState: TimestampState;
  /** The content type and encapsulated content, for document timestamps and adbe.pkcs7.sha1. */
  contentType: string;
  content: Uint8Array | null;
  /** The hash the signature itself uses; SHA-1 here is weak too. */
  signatureHash?: HashName;
  error?: string;
}

export interface TstInfo {
  readonly imprintHash: HashName | undefined;
  readonly imprint: Uint8Array;
  readonly genTime: number | null;
}

export function parseTstInfo(bytes: Uint8Array): TstInfo {
  const info = parseDer(bytes);
  const imprint = child(info, 2);
  return {
    imprintHash: digestName(decodeOid(child(child(imprint, 0), 0))),
    imprint: child(imprint, 1) ? contentOf(child(imprint, 1)!) : new Uint8Array(),
    genTime: decodeTime(child(info, 4)),
  };
}

function findAttribute(attributes: DerNode | undefined, oid: string): DerNode | undefined {
  const attribute = attributes?.children.find((a) => decodeOid(child(a, 0)) === oid);
  return child(child(attribute, 1), 0);
}

async function issuerCheckOf(cert: CertificateInfo, all: readonly CertificateInfo[]): Promise<IssuerCheck> {
  const issuers = all.filter((c) => sameBytes(c.subjectRaw, cert.issuerRaw));
  if (issuers.length === 0) return "absent";
  let algorithm: DerNode;
  try {
    algorithm = parseDer(cert.signatureAlgorithm);
  } catch {
    return "failed";
  }
  for (const issuer of issuers) {
    const { ok } = await verifySignature(issuer, algorithm, undefined, cert.tbs, cert.signatureValue);
    if (ok) return "verified";
  }
  return "failed";
}

/** Every certificate of the CMS, each checked against its issuer when that issuer is present. */
async function checkedCertificates(nodes: readonly DerNode[]): Promise<CheckedCertificate[]> {
  const parsed: CertificateInfo[] = [];
  for (const node of nodes) {
    if (node.tag !== 0x30) continue;
    try {
      parsed.push(parseCertificate(encodingOf(node)));
    } catch {
      // An unreadable certificate is left out.
    }
  }
  const out: CheckedCertificate[] = [];
  for (const cert of parsed) out.push({ ...cert, issuerCheck: await issuerCheckOf(cert, parsed) });
  return out;
}

/** The certificate the signer identifier names; never another one in its place. */
function signerOf(identifier: DerNode | undefined, certificates: readonly CheckedCertificate[]): CheckedCertificate | null {
  if (!identifier) return null;
  if (identifier.tag === 0x30) {
    const issuer = child(identifier, 0);
    const serial = child(identifier, 1);
    if (!issuer || !serial) return null;
    const issuerRaw = encodingOf(issuer);
    const serialRaw = contentOf(serial);
    return certificates.find((c) => sameBytes(c.issuerRaw, issuerRaw) && sameBytes(c.serialRaw, serialRaw)) ?? null;
  }
  if (identifier.tag === 0x80 || identifier.tag === 0xa0) {
    const keyId = identifier.tag === 0x80 ? contentOf(identifier) : contentOf(child(identifier, 0) ?? identifier);
    return certificates.find((c) => c.subjectKeyId && sameBytes(c.subjectKeyId, keyId)) ?? null;
  }
  return null;
}

/**
 * Checks a CMS SignedData. `detached` is the signed content when the CMS does not carry it.
 * `nested` is set for a timestamp token, whose own timestamps are not looked at.
 */
export async function checkCms(cmsBytes: Uint8Array, detached: Uint8Array | null, nested = false): Promise<CmsCheck> {
  const result: CmsCheck = {
    digestOk: false,
    signatureOk: null,
    hash: "",
    signatureAlgorithm: "",
    signer: null,
    certificates: [],
    signingTime: null,
    timestamp: null,
    timestampState: "none",
    contentType: "",
    content: null,
  };
  const info = parseDer(cmsBytes);
  if (decodeOid(child(info, 0)) !== OID.signedData) throw new Error("Không phải CMS SignedData");
  const signedData = child(child(info, 1), 0);
  if (!signedData) throw new Error("Không phải CMS SignedData");
  const encapsulated = child(signedData, 2);
  result.contentType = decodeOid(child(encapsulated, 0));
  const eContent = child(child(encapsulated, 1), 0);
  result.content = eContent ? contentOf(eContent) : null;
  let signerInfos: DerNode | undefined;
  const certificateNodes: DerNode[] = [];
  for (const node of signedData.children.slice(3)) {
    if (node.tag === 0xa0) certificateNodes.push(...node.children);
    else if (node.tag === 0x31) signerInfos = node;
  }
  result.certificates = await checkedCertificates(certificateNodes);
  const signerInfo = child(signerInfos, 0);
  if (!signerInfo) throw new Error("CMS không có người ký");

  result.signer = signerOf(child(signerInfo, 1), result.certificates);
  const digestOid = decodeOid(child(child(signerInfo, 2), 0));
  let next = 3;
  const signedAttributes = signerInfo.children[next]?.tag === 0xa0 ? signerInfo.children[next++] : undefined;
  const signatureAlgorithm = signerInfo.children[next++];
  const signatureValue = signerInfo.children[next++];
  const unsignedAttributes = signerInfo.children[next]?.tag === 0xa1 ? signerInfo.children[next] : undefined;

  const hash = digestName(digestOid);
  result.hash = hash ?? digestOid;
  result.signatureAlgorithm = signatureAlgorithmText(decodeOid(child(signatureAlgorithm, 0)), hash);
  if (!hash) {
    result.error = `unsupported digest ${digestOid}`;
    return result;
  }
  const content = result.content ?? detached;
  if (!content) {
    result.error = "no content";
    return result;
  }
  const contentDigest = await digest(hash, content);
  let toVerify: Uint8Array;
  if (signedAttributes) {
    const messageDigest = findAttribute(signedAttributes, OID.messageDigest);
    result.digestOk = !!messageDigest && sameBytes(contentOf(messageDigest), contentDigest);
    result.signingTime = decodeTime(findAttribute(signedAttributes, OID.signingTime));
    toVerify = encodingOf(signedAttributes).slice();
    toVerify[0] = 0x31;
  } else {
    result.digestOk = true;
    toVerify = content;
  }
  const signature = signatureValue ? contentOf(signatureValue) : new Uint8Array();
  if (result.signer) {
    const check = await verifySignature(result.signer, signatureAlgorithm, hash, toVerify, signature);
    result.signatureOk = check.ok;
    result.signatureAlgorithm = check.text;
    result.signatureHash = check.hash;
  }
  if (!nested && unsignedAttributes) await checkTimestampToken(result, unsignedAttributes, signature);
  return result;
}

/** A timestamp counts only when it stamps this signature's value and its own signature holds. */
async function checkTimestampToken(result: CmsCheck, attributes: DerNode, signatureValue: Uint8Array): Promise<void> {
  const token = findAttribute(attributes, OID.timeStampToken);
  if (!token) return;
  result.timestampState = "unverified";
  try {
    const inner = await checkCms(encodingOf(token), null, true);
    if (inner.contentType !== OID.tstInfo || !inner.content) return;
    const tst = parseTstInfo(inner.content);
    if (!tst.imprintHash || tst.genTime === null) return;
    const expected = await digest(tst.imprintHash, signatureValue);
    if (!sameBytes(expected, tst.imprint) || !inner.digestOk || inner.signatureOk !== true) return;
    result.timestamp = tst.genTime;
    result.timestampState = "verified";
  } catch {
    // A token that cannot be read is not a timestamp.
  }
}
