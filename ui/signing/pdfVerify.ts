// Checking every signature of a PDF: its byte range and the gap between, the digest, the CMS
// signature, the certificate's dates and what was appended after it, down to one status.
import { OID, parseCertificate } from "./certificate";
import { checkCms, parseTstInfo, type CheckedCertificate, type TimestampState } from "./cms";
import { fromHex, parseDer, parsePdfDate, sameBytes } from "./der";
import { laterChanges, type LaterChanges } from "./laterChanges";
import { findSignatures, type FoundSignature } from "./signatureFields";
import { digest, verifySignature } from "./webCrypto";

export type SignatureStatus = "valid" | "warning" | "invalid";

/** Why a signature that holds is still only a warning. */
export type WeakPoint = "sha1" | "shortRsaKey";

export interface SignatureResult {
  fieldName: string;
  page: number | null;
  invisible: boolean;
  subFilter: string;
  name?: string;
  reason?: string;
  location?: string;
  contactInfo?: string;
  signingTime: number | null;
  timestamp: number | null;
  /** "unverified" when a timestamp is there but does not hold: its time is not used. */
  timestampState: TimestampState;
  byteRange: number[];
  byteRangeOk: boolean;
  /** The gap holds exactly "<", this signature's hex, zero padding and ">". */
  gapOk: boolean;
  signedLength: number;
  coversWholeFile: boolean;
  laterRevisions: number;
  /** null when the digest could not be checked apart from the signature. */
  digestOk: boolean | null;
  signatureOk: boolean | null;
  hash: string;
  signatureAlgorithm: string;
  signer: CheckedCertificate | null;
  certificates: CheckedCertificate[];
  certValidAtSigning: boolean | null;
  certValidNow: boolean | null;
  weak: WeakPoint[];
  /** The DocMDP permission of a certification signature. */
  docMdp: number | null;
  /** What the later revisions changed, for a signature that does not cover the whole file. */
  later: LaterChanges | null;
  status: SignatureStatus;
  error?: string;
}

const BYTE_RANGE_MARK = new TextEncoder().encode("/ByteRange");
const EOF_MARK = new TextEncoder().encode("%%EOF");

function indexOf(hay: Uint8Array, needle: Uint8Array, from = 0): number {
  const first = needle[0];
  for (let i = hay.indexOf(first, from); i >= 0 && i + needle.length <= hay.length; i = hay.indexOf(first, i + 1)) {
    let j = 1;
    while (j < needle.length && hay[i + j] === needle[j]) j++;
    if (j === needle.length) return i;
  }
  return -1;
}

export function hasSignatures(bytes: Uint8Array): boolean {
  return indexOf(bytes, BYTE_RANGE_MARK) >= 0;
}

/** Where each %%EOF marker ends, after an optional CR and LF. */
function eofEnds(bytes: Uint8Array): number[] {
  const ends: number[] = [];
  for (let at = indexOf(bytes, EOF_MARK); at >= 0; at = indexOf(bytes, EOF_MARK, at + 5)) {
    let end = at + 5;
    if (bytes[end] === 0x0d) end++;
    if (bytes[end] === 0x0a) end++;
    ends.push(end);
  }
  return ends;
}

function emptyResult(found: FoundSignature): SignatureResult {
  return {
    fieldName: found.fieldName,
    page: found.page,
    invisible: found.invisible,
    subFilter: found.subFilter,
    name: found.name,
    reason: found.reason,
    location: found.location,
    contactInfo: found.contactInfo,
    signingTime: null,
    timestamp: null,
    timestampState: "none",
    byteRange: found.byteRange,
    byteRangeOk: false,
    gapOk: false,
    signedLength: 0,
    coversWholeFile: false,
    laterRevisions: 0,
    digestOk: false,
    signatureOk: null,
    hash: "",
    signatureAlgorithm: "",
    signer: null,
    certificates: [],
    certValidAtSigning: null,
    certValidNow: null,
    weak: [],
    docMdp: found.docMdp ?? null,
    later: null,
    status: "invalid",
  };
}

function byteRangeHolds(br: readonly number[], bytes: Uint8Array): boolean {
  if (br.length !== 4 || !br.every((n) => Number.isInteger(n) && n >= 0)) return false;
  return br[0] === 0 && br[1] < br[2] && br[2] + br[3] <= bytes.length && bytes[br[1]] === 0x3c && bytes[br[2] - 1] === 0x3e;
}

const isHexDigit = (c: number) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);

/**
 * The CMS between "<" and ">", cut to its first DER element, and whether nothing but its hex and
 * "0" padding sits there: any other byte is outside both the signed data and the signature.
 */
function readGap(bytes: Uint8Array, from: number, to: number): { cms: Uint8Array; clean: boolean } {
  const inner = bytes.subarray(from + 1, to - 1);
  let text = "";
  for (let i = 0; i < inner.length; i += 8192) text += String.fromCharCode(...inner.subarray(i, i + 8192));
  const decoded = fromHex(text);
  const element = parseDer(decoded);
  const cms = decoded.subarray(0, element.end);
  let clean = inner.length >= cms.length * 2;
  for (let i = 0; clean && i < inner.length; i++) {
    clean = i < cms.length * 2 ? isHexDigit(inner[i]) : inner[i] === 0x30;
  }
  return { cms, clean };
}

/**
 * The signed bytes as one view, made by moving the smaller of the two ranges next to the other
 * over the gap, so a 100 MB file is not copied whole for its digest. The file's bytes are put
 * back by `restore`; nothing else may read them in between (the signatures of a file are checked
 * one after another, and the worker owns its copy).
 */
function signedBytesInPlace(bytes: Uint8Array, br: readonly number[]): { signed: Uint8Array; restore: () => void } {
  const [, firstEnd, secondStart, secondLength] = br;
  const gap = secondStart - firstEnd;
  if (firstEnd <= secondLength) {
    const saved = bytes.slice(0, secondStart);
    bytes.copyWithin(gap, 0, firstEnd);
    return { signed: bytes.subarray(gap, secondStart + secondLength), restore: () => bytes.set(saved, 0) };
  }
  const saved = bytes.slice(firstEnd, secondStart + secondLength);
  bytes.copyWithin(firstEnd, secondStart, secondStart + secondLength);
  return { signed: bytes.subarray(0, firstEnd + secondLength), restore: () => bytes.set(saved, firstEnd) };
}

function statusOf(r: SignatureResult): SignatureStatus {
  if (!r.byteRangeOk || !r.gapOk || r.digestOk === false || r.signatureOk === false) return "invalid";
  // A later cross-reference chain that skips the signed revision shows other objects than were signed.
  if (r.later?.attacks.includes("hiddenRevision")) return "invalid";
  if (r.digestOk === null || r.signatureOk === null || !r.coversWholeFile || r.certValidAtSigning === false || r.weak.length > 0) {
    return "warning";
  }
  if (!r.signer) return "warning";
  return "valid";
}

function weakPoints(r: SignatureResult, signatureHash: string | undefined): WeakPoint[] {
  const weak: WeakPoint[] = [];
  if (r.hash === "SHA-1" || signatureHash === "SHA-1") weak.push("sha1");
  if (r.signer && r.signer.rsaBits > 0 && r.signer.rsaBits < 2048) weak.push("shortRsaKey");
  return weak;
}

/** adbe.x509.rsa_sha1: the signed value is an RSA signature over SHA-1 of the signed bytes. */
async function checkRsaSha1(r: SignatureResult, found: FoundSignature, cms: Uint8Array, signed: Uint8Array): Promise<void> {
  r.hash = "SHA-1";
  r.signatureAlgorithm = "RSA SHA-1";
  r.digestOk = null;
  let signer: CheckedCertificate;
  try {
    signer = { ...parseCertificate(found.certs[0] ?? new Uint8Array()), issuerCheck: "absent" };
  } catch {
    r.error = "unsupportedSubFilter";
    return;
  }
  r.signer = signer;
  r.certificates = [signer];
  const value = parseDer(cms);
  const algorithm = parseDer(Uint8Array.of(0x30, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05));
  const check = await verifySignature(signer, algorithm, "SHA-1", signed, value.bytes.subarray(value.contentStart, value.contentEnd));
  r.signatureOk = check.ok;
  // The signature is over the digest, so a signature that holds proves the digest too.
  if (check.ok) r.digestOk = true;
}

async function checkOne(found: FoundSignature, bytes: Uint8Array, eofs: readonly number[], now: number): Promise<SignatureResult> {
  const r = emptyResult(found);
  const br = found.byteRange;
  if (!byteRangeHolds(br, bytes)) {
    r.error = "byteRange";
    return r;
  }
  r.byteRangeOk = true;
  r.signedLength = br[2] + br[3];
  let p = r.signedLength;
  while (p < bytes.length && (bytes[p] === 0x0a || bytes[p] === 0x0d || bytes[p] === 0x20 || bytes[p] === 0)) p++;
  r.coversWholeFile = p >= bytes.length;
  if (!r.coversWholeFile) {
    r.laterRevisions = Math.max(1, eofs.filter((e) => e > r.signedLength + 2).length);
    try {
      r.later = laterChanges(bytes, r.signedLength, found.docMdp);
    } catch {
      r.later = { changes: ["other"], notAllowed: [], attacks: [] };
    }
  }
  let restore = () => undefined as void;
  try {
    const { cms, clean } = readGap(bytes, br[1], br[2]);
    r.gapOk = clean;
    const borrowed = signedBytesInPlace(bytes, br);
    restore = borrowed.restore;
    const signed = borrowed.signed;
    if (found.subFilter === "adbe.x509.rsa_sha1") {
      await checkRsaSha1(r, found, cms, signed);
    } else {
      const carriesContent = found.subFilter === "ETSI.RFC3161" || found.subFilter === "adbe.pkcs7.sha1";
      const check = await checkCms(cms, carriesContent ? null : signed);
      r.digestOk = check.digestOk;
      r.signatureOk = check.signatureOk;
      r.hash = check.hash;
      r.signatureAlgorithm = check.signatureAlgorithm;
      r.signer = check.signer;
      r.certificates = check.certificates;
      r.timestamp = check.timestamp;
      r.timestampState = check.timestampState;
      if (check.error) r.error = check.error;
      if (found.subFilter === "adbe.pkcs7.sha1") {
        r.digestOk = r.digestOk && !!check.content && sameBytes(check.content, await digest("SHA-1", signed));
      }
      if (found.subFilter === "ETSI.RFC3161" || check.contentType === OID.tstInfo) {
        const tst = parseTstInfo(check.content ?? new Uint8Array());
        const imprintOk = !!tst.imprintHash && sameBytes(tst.imprint, await digest(tst.imprintHash, signed));
        r.digestOk = r.digestOk && imprintOk;
        // The token is this signature itself, so its time is as good as its signature.
        if (r.signatureOk === true && imprintOk) {
          r.timestamp = tst.genTime;
          r.timestampState = "verified";
        }
      }
      r.signingTime = r.timestamp ?? check.signingTime;
      r.weak = weakPoints(r, check.signatureHash);
    }
    r.signingTime ??= parsePdfDate(found.modified);
    if (!r.name) r.name = r.signer ? (r.signer.subject.commonName ?? r.signer.subject.text) : undefined;
    const s = r.signer;
    if (s && s.notBefore !== null && s.notAfter !== null) {
      const at = r.signingTime ?? now;
      r.certValidAtSigning = at >= s.notBefore && at <= s.notAfter;
      r.certValidNow = now >= s.notBefore && now <= s.notAfter;
    }
    if (found.subFilter === "adbe.x509.rsa_sha1") r.weak = weakPoints(r, "SHA-1");
  } catch (error) {
    r.error = error instanceof Error ? error.message : String(error);
    r.status = "invalid";
    return r;
  } finally {
    restore();
  }
  r.status = statusOf(r);
  return r;
}

/** Every signature of the file, the earliest (shortest signed length) first. */
export async function verifyPdfSignatures(bytes: Uint8Array, now = Date.now(), force = false): Promise<SignatureResult[]> {
  if (!force && !hasSignatures(bytes)) return [];
  if (!globalThis.crypto?.subtle) throw new Error("WebCrypto không có sẵn");
  const eofs = eofEnds(bytes);
  const { signatures } = findSignatures(bytes);
  const results: SignatureResult[] = [];
  for (const found of signatures) results.push(await checkOne(found, bytes, eofs, now));
  return results.sort((a, b) => a.signedLength - b.signedLength);
}
