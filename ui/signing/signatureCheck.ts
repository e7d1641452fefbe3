// One verification per engine document, shared by the panel, the open summary, the save guard
// and the sign dialog. A failed check is dropped so the next asker tries again.
import { takeOpenedBytes } from "../document/openedBytes";
import type { EngineDocument } from "../document/pdfEngine";
import type { SignatureResult } from "./pdfVerify";
import { verifyElsewhere } from "./verifyClient";

const checks = new WeakMap<EngineDocument, Promise<SignatureResult[]>>();
const knownSigned = new Set<string>();

async function signaturesPresentFlag(doc: EngineDocument): Promise<boolean> {
  try {
    const { info } = await doc.getMetadata();
    return !!(info as { IsSignaturesPresent?: boolean }).IsSignaturesPresent;
  } catch {
    return false;
  }
}

async function run(doc: EngineDocument): Promise<SignatureResult[]> {
  // The engine's flag covers signatures kept in compressed object streams, where the raw bytes
  // show no /ByteRange; without it the worker's byte scan decides.
  const force = await signaturesPresentFlag(doc);
  // The bytes the document was opened from, when nobody took them yet; else the engine's copy.
  const bytes = takeOpenedBytes(doc) ?? (await doc.getData());
  return verifyElsewhere(bytes, force);
}

/** The document's signatures; `bypass` starts a fresh check (Validate again). */
export function checkSignatures(id: string, doc: EngineDocument, bypass = false): Promise<SignatureResult[]> {
  const cached = bypass ? undefined : checks.get(doc);
  if (cached) return cached;
  const check = run(doc).then((results) => {
    if (results.length > 0) knownSigned.add(id);
    return results;
  });
  checks.set(doc, check);
  check.catch(() => {
    if (checks.get(doc) === check) checks.delete(doc);
  });
  return check;
}

/** Whether a check ever found signatures in this document during this run. */
export function wasSeenSigned(id: string): boolean {
  return knownSigned.has(id);
}
