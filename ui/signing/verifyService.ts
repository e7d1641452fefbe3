// What the verifier's worker does with a request: verify, and send back results that hold no view
// into the file's bytes.
import { verifyPdfSignatures, type SignatureResult } from "./pdfVerify";

export interface VerifyRequest {
  readonly id: number;
  readonly bytes: Uint8Array;
  readonly now: number;
  readonly force: boolean;
}

export type VerifyReply = { id: number; results: SignatureResult[] } | { id: number; error: string };

/**
 * Byte fields are views into the file's bytes; posting such a view would copy the whole buffer,
 * so each goes out as a copy of its own few bytes.
 */
export function detached(results: SignatureResult[]): SignatureResult[] {
  const copy = <T extends object>(record: T): T =>
    Object.fromEntries(Object.entries(record).map(([k, v]) => [k, v instanceof Uint8Array ? v.slice() : v])) as T;
  return results.map((r) => {
    const certificates = r.certificates.map(copy);
    const signerAt = r.signer ? r.certificates.indexOf(r.signer) : -1;
    return { ...r, certificates, signer: signerAt >= 0 ? certificates[signerAt] : r.signer && copy(r.signer) };
  });
}

export async function answer(request: VerifyRequest): Promise<VerifyReply> {
  try {
    return { id: request.id, results: detached(await verifyPdfSignatures(request.bytes, request.now, request.force)) };
  } catch (error) {
    return { id: request.id, error: error instanceof Error ? error.message : String(error) };
  }
}
