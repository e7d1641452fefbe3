// Whether someone trusted vouches for a signer: a chain from the signer's certificate, through the
// certificates the signature carries, up to a certificate the system or the user trusts. Every link
// is checked with the issuer's key, and every carried issuer must be an authority valid at the time.
import type { CertificateInfo } from "./certificate";
import { child, contentOf, decodeOid, parseDer, sameBytes, type DerNode } from "./der";
import { verifySignature } from "./webCrypto";

export interface Anchor {
  readonly cert: CertificateInfo;
  /** Chosen by the user rather than by the system. */
  readonly byUser: boolean;
}

export interface TrustVerdict {
  readonly trusted: boolean;
  /** The trusted certificate's name. */
  readonly anchor?: string;
  readonly byUser?: boolean;
}

const MAX_CHAIN = 8;
const BASIC_CONSTRAINTS = "2.5.29.19";

export function certificateName(cert: CertificateInfo): string {
  return cert.subject.commonName || cert.subject.organization || cert.subject.text;
}

/** basicConstraints cA: true or false when the extension says, undefined without it. */
export function isAuthority(cert: CertificateInfo): boolean | undefined {
  let tbs: DerNode;
  try {
    tbs = parseDer(cert.tbs);
  } catch {
    return undefined;
  }
  for (const extra of tbs.children) {
    if (extra.tag !== 0xa3) continue;
    for (const extension of child(extra, 0)?.children ?? []) {
      if (decodeOid(child(extension, 0)) !== BASIC_CONSTRAINTS) continue;
      try {
        const value = parseDer(contentOf(extension.children[extension.children.length - 1]));
        const flag = child(value, 0);
        return !!flag && flag.tag === 0x01 && contentOf(flag)[0] !== 0;
      } catch {
        return false;
      }
    }
  }
  return undefined;
}

function validAt(cert: CertificateInfo, at: number): boolean {
  return (cert.notBefore === null || cert.notBefore <= at) && (cert.notAfter === null || at <= cert.notAfter);
}

async function signedBy(cert: CertificateInfo, issuer: CertificateInfo): Promise<boolean> {
  if (!sameBytes(cert.issuerRaw, issuer.subjectRaw)) return false;
  let algorithm: DerNode;
  try {
    algorithm = parseDer(cert.signatureAlgorithm);
  } catch {
    return false;
  }
  return (await verifySignature(issuer, algorithm, undefined, cert.tbs, cert.signatureValue)).ok === true;
}

const verdict = (a: Anchor): TrustVerdict => ({ trusted: true, anchor: certificateName(a.cert), byUser: a.byUser });

/** Builds the chain at time `at` (the signing time, else now). */
export async function chainTrust(signer: CertificateInfo, carried: readonly CertificateInfo[], anchors: readonly Anchor[], at: number): Promise<TrustVerdict> {
  let current = signer;
  const used: CertificateInfo[] = [signer];
  for (let depth = 0; depth < MAX_CHAIN; depth++) {
    const itself = anchors.find((a) => sameBytes(a.cert.der, current.der));
    if (itself) return verdict(itself);
    for (const a of anchors) {
      if (validAt(a.cert, at) && (await signedBy(current, a.cert))) return verdict(a);
    }
    let next: CertificateInfo | undefined;
    for (const c of carried) {
      if (used.some((u) => sameBytes(u.der, c.der)) || isAuthority(c) !== true || !validAt(c, at)) continue;
      if (await signedBy(current, c)) {
        next = c;
        break;
      }
    }
    if (!next) break;
    used.push(next);
    current = next;
  }
  return { trusted: false };
}
