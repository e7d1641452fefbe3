// The certificates trusted for confirming a signer's identity: the system's (from the host) and
// those the user added from a signature, kept in settings as base64 DER.
import { invoke, insideHost } from "../document/bridge";
import { readJsonSetting, writeSetting } from "../document/settings";
import { createStore } from "../document/store";
import { parseCertificate, type CertificateInfo } from "./certificate";
import { sameBytes } from "./der";
import type { SignatureResult } from "./pdfVerify";
import { certificateName, chainTrust, type Anchor, type TrustVerdict } from "./trust";

export const TRUSTED_KEY = "nivra-trusted-certificates";
const MAX_USER_CERTIFICATES = 200;

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function parsed(list: readonly string[]): CertificateInfo[] {
  const out: CertificateInfo[] = [];
  for (const text of list) {
    try {
      out.push(parseCertificate(fromBase64(text)));
    } catch {
      // Not a certificate: left out.
    }
  }
  return out;
}

function readUserList(): CertificateInfo[] {
  const stored = readJsonSetting<unknown>(TRUSTED_KEY);
  return Array.isArray(stored) ? parsed(stored.filter((s): s is string => typeof s === "string")) : [];
}

/** The user's trusted certificates; the panel lists them and re-checks when they change. */
export const userTrusted = createStore<readonly CertificateInfo[]>(readUserList());

function store(list: readonly CertificateInfo[]): void {
  userTrusted.set(list);
  writeSetting(TRUSTED_KEY, JSON.stringify(list.map((c) => toBase64(c.der))));
}

export function isUserTrusted(cert: CertificateInfo): boolean {
  return userTrusted.get().some((c) => sameBytes(c.der, cert.der));
}

export function addTrusted(cert: CertificateInfo): void {
  if (isUserTrusted(cert) || userTrusted.get().length >= MAX_USER_CERTIFICATES) return;
  store([...userTrusted.get(), cert]);
}

export function removeTrusted(cert: CertificateInfo): void {
  store(userTrusted.get().filter((c) => !sameBytes(c.der, cert.der)));
}

export { certificateName };

let system: Promise<CertificateInfo[]> | null = null;

/** The system's anchors, asked of the host once; none outside the host or when it fails. */
export function systemAnchors(): Promise<CertificateInfo[]> {
  if (!insideHost) return Promise.resolve([]);
  system ??= invoke<string[]>("trust_anchors").then(
    (list) => parsed(Array.isArray(list) ? list : []),
    () => {
      system = null;
      return [];
    },
  );
  return system;
}

/** Whether a trusted certificate vouches for this signature's signer; null without a signer. */
export async function trustOf(r: SignatureResult, now = Date.now()): Promise<TrustVerdict | null> {
  if (!r.signer) return null;
  const anchors: Anchor[] = [
    ...userTrusted.get().map((cert) => ({ cert, byUser: true })),
    ...(await systemAnchors()).map((cert) => ({ cert, byUser: false })),
  ];
  return chainTrust(r.signer, r.certificates, anchors, r.timestamp ?? r.signingTime ?? now);
}

/** For tests: forget the system's anchors and reread the user's list. */
export function resetTrustForTests(): void {
  system = null;
  userTrusted.set(readUserList());
}
