// What the panel and the open summary say about signature results: check lines, names, places,
// properties and the summary text. Pure, so a test reads them without a screen.
import { signingTexts } from "../i18n";
import type { SignatureResult } from "./pdfVerify";
import type { TrustVerdict } from "./trust";

type T = ReturnType<typeof signingTexts>;

export interface CheckLine {
  /** true: passed, false: failed, null: a note. */
  readonly ok: boolean | null;
  readonly text: string;
}

export type DateText = (instant: number) => string;

/** Dates in the language's locale, medium date and time. */
export function dateFormatter(language: "en" | "vi"): DateText {
  const format = new Intl.DateTimeFormat(language === "vi" ? "vi-VN" : "en-GB", { dateStyle: "medium", timeStyle: "medium" });
  return (instant) => format.format(new Date(instant));
}

/** The certificate's issuer was checked with the issuer's own key, or it checked itself. */
function issuerConfirmed(r: SignatureResult): boolean {
  return r.signer?.issuerCheck === "verified";
}

/**
 * `trust` is whether a trusted certificate vouches for the signer; until it is known the identity
 * counts as not confirmed.
 */
export function checkLines(r: SignatureResult, t: T, date: DateText, trust?: TrustVerdict | null): CheckLine[] {
  if (!r.byteRangeOk) return [{ ok: false, text: t.byteRangeBad }];
  const lines: CheckLine[] = [];
  lines.push(r.coversWholeFile ? { ok: true, text: t.intact } : { ok: null, text: t.modified(r.laterRevisions) });
  if (r.later) {
    const names = (kinds: readonly (keyof T["changes"])[]) => kinds.map((k) => t.changes[k]).join(", ");
    if (r.later.changes.length > 0) lines.push({ ok: null, text: t.changedAfter(names(r.later.changes)) });
    if (r.later.notAllowed.length > 0) {
      const list = names(r.later.notAllowed);
      lines.push({ ok: false, text: r.docMdp !== null ? t.notAllowedMdp(list) : t.notAllowedCommon(list) });
    }
    for (const attack of r.later.attacks) lines.push({ ok: false, text: t.attacks[attack] });
  }
  if (!r.gapOk) lines.push({ ok: false, text: t.gapBad });
  if (r.digestOk === true) lines.push({ ok: true, text: t.digestOk });
  else if (r.digestOk === false) lines.push({ ok: false, text: t.digestBad });
  else lines.push({ ok: null, text: t.digestNotChecked });
  if (r.signatureOk === true) lines.push({ ok: true, text: t.sigOk });
  else if (r.signatureOk === false) lines.push({ ok: false, text: t.sigBad });
  else lines.push({ ok: null, text: r.signer ? t.sigUnknown : t.signerMissing });
  if (r.weak.includes("sha1")) lines.push({ ok: null, text: t.weakSha1 });
  if (r.weak.includes("shortRsaKey")) lines.push({ ok: null, text: t.weakKey });
  if (r.timestampState === "verified" && r.timestamp !== null) lines.push({ ok: true, text: t.timestamp(date(r.timestamp)) });
  if (r.timestampState === "unverified") lines.push({ ok: null, text: t.timestampNotVerified });
  const s = r.signer;
  if (!s) return lines;
  if (r.certValidAtSigning === false) lines.push({ ok: false, text: t.certExpiredAtSigning });
  else if (s.notBefore !== null && s.notAfter !== null) lines.push({ ok: true, text: t.certValid(date(s.notBefore), date(s.notAfter)) });
  if (r.certValidAtSigning !== false && r.certValidNow === false) lines.push({ ok: null, text: t.certExpiredNow });
  if (trust?.trusted) {
    const name = trust.anchor ?? "";
    lines.push({ ok: true, text: trust.byUser ? t.identityTrustedByYou(name) : t.identityTrusted(name) });
  } else if (s.selfSigned && issuerConfirmed(r)) lines.push({ ok: null, text: t.selfSigned });
  else {
    lines.push({ ok: null, text: t.identityNotConfirmed });
    if (!issuerConfirmed(r)) lines.push({ ok: null, text: t.issuerNotChecked });
  }
  return lines;
}

/** The signer's common name, else the dictionary's name; the identity of no other certificate. */
export function signerName(r: SignatureResult, t: T): string {
  return r.signer?.subject.commonName || r.name || t.unknownSigner;
}

export function placeText(r: SignatureResult, t: T): string {
  if (r.invisible) return t.invisibleSignature;
  return r.page !== null ? t.page(r.page) : t.invisible;
}

export function statusText(r: SignatureResult, t: T): string {
  return r.status === "valid" ? t.statusValid : r.status === "warning" ? t.statusWarning : t.statusInvalid;
}

export interface Property {
  readonly label: string;
  readonly value: string;
}

export function properties(r: SignatureResult, t: T): Property[] {
  const out: Property[] = [];
  if (r.reason) out.push({ label: t.reason, value: r.reason });
  if (r.location) out.push({ label: t.location, value: r.location });
  if (r.contactInfo) out.push({ label: t.contact, value: r.contactInfo });
  if (r.signer) {
    const issuer = r.signer.issuer.text;
    out.push({ label: t.issuer, value: issuerConfirmed(r) ? issuer : t.issuerUnchecked(issuer) });
  }
  if (r.signatureAlgorithm) {
    let algorithm = r.signatureAlgorithm;
    if (r.hash && !algorithm.includes(r.hash)) algorithm += ` / ${r.hash}`;
    if (r.signer) algorithm += ` · ${r.signer.keyAlgorithm}`;
    out.push({ label: t.algorithm, value: algorithm });
  }
  if (r.subFilter) out.push({ label: t.format, value: r.subFilter });
  return out;
}

/** The error worth printing: only for invalid signatures, never the bare codes. */
export function errorLine(r: SignatureResult): string | undefined {
  if (r.status !== "invalid" || !r.error || r.error === "byteRange" || r.error === "unsupportedSubFilter") return undefined;
  return r.error;
}

export function offersSignedVersion(r: SignatureResult): boolean {
  return r.byteRangeOk && !r.coversWholeFile;
}

export function summaryOf(results: readonly SignatureResult[], t: T): { text: string; kind: "info" | "error" } | null {
  if (results.length === 0) return null;
  const invalid = results.filter((r) => r.status === "invalid").length;
  const unknown = results.filter((r) => r.status === "warning").length;
  if (invalid > 0) return { text: t.summaryInvalid(invalid, results.length), kind: "error" };
  if (unknown > 0) return { text: t.summaryUnknown(results.length, unknown), kind: "info" };
  return { text: t.summaryValid(results.length), kind: "info" };
}

/** "{name} (signed version {n}).pdf", the name without ".pdf". */
export function signedVersionName(documentName: string, position: number, t: T): string {
  return t.signedVersionName(documentName.replace(/\.pdf$/i, ""), position);
}
