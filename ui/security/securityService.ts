// The worker's side of the security handler: one job in, progress and one reply out. An edit is
// split in two jobs: "open" decrypts and keeps the cipher context under a handle, the page runs
// the transform, and "seal" encrypts the result with that handle and frees it. Where there is no
// Worker (tests under Node) the page runs this same service itself.

import {
  inspectSecurity,
  openForEdit,
  plainBytesForReading,
  removeSecurity,
  sealAfterEdit,
  setSecurity,
  type Progress,
  type ProtectionStatus,
  type Reencryption,
  type SecurityOptions,
} from "./pdfSecurity";
import { isSecurityError, type SecurityErrorCode } from "./securityErrors";

export type SecurityJob =
  /** Decrypts for an edit; the plain bytes come back with the handle of the kept key. */
  | { readonly kind: "open"; readonly bytes: Uint8Array; readonly password: string }
  /** Encrypts the edited bytes with a handle's key, then frees the handle. */
  | { readonly kind: "seal"; readonly handle: number; readonly bytes: Uint8Array }
  /** Frees a handle whose edit failed. */
  | { readonly kind: "free"; readonly handle: number }
  | { readonly kind: "plain"; readonly bytes: Uint8Array; readonly password: string }
  | { readonly kind: "inspect"; readonly bytes: Uint8Array; readonly password: string }
  | { readonly kind: "protect"; readonly bytes: Uint8Array; readonly options: SecurityOptions; readonly currentPassword: string }
  | { readonly kind: "unprotect"; readonly bytes: Uint8Array; readonly password: string };

/** What each job answers; null where the page keeps the bytes it sent (not encrypted). */
export interface SecurityResults {
  open: { readonly handle: number; readonly bytes: Uint8Array } | null;
  seal: Uint8Array;
  free: null;
  plain: Uint8Array | null;
  inspect: ProtectionStatus;
  protect: Uint8Array;
  unprotect: Uint8Array | null;
}

export interface SecurityRequest {
  readonly id: number;
  readonly job: SecurityJob;
}

export type SecurityReply =
  | { readonly id: number; readonly type: "progress"; readonly fraction: number }
  | { readonly id: number; readonly type: "done"; readonly result: SecurityResults[SecurityJob["kind"]] }
  /** `code` is the SecurityError's code word; null for any other fault, described by `message`. */
  | { readonly id: number; readonly type: "failed"; readonly code: SecurityErrorCode | null; readonly message: string };

/** Posts a reply, handing over the listed buffers instead of copying them. */
export type PostReply = (reply: SecurityReply, transfer: ArrayBuffer[]) => void;

export interface SecurityService {
  receive(request: SecurityRequest): Promise<void>;
  /** Handles not yet sealed or freed. */
  readonly openHandles: number;
}

// About fifty progress replies for a job at most.
const PROGRESS_STEP = 0.02;

export function createSecurityService(post: PostReply): SecurityService {
  const kept = new Map<number, Reencryption>();
  let lastHandle = 0;

  const take = (handle: number): Reencryption => {
    const opened = kept.get(handle);
    kept.delete(handle);
    if (!opened) throw new Error("UNKNOWN_HANDLE");
    return opened;
  };

  async function run(job: SecurityJob, progress: Progress): Promise<SecurityResults[SecurityJob["kind"]]> {
    switch (job.kind) {
      case "open": {
        const opened = await openForEdit(job.bytes, job.password, progress);
        if (!opened) return null;
        const handle = ++lastHandle;
        kept.set(handle, { context: opened.context, encryptDict: opened.encryptDict, id: opened.id });
        return { handle, bytes: opened.bytes };
      }
      case "seal":
        return sealAfterEdit(job.bytes, take(job.handle), progress);
      case "free":
        take(job.handle);
        return null;
      case "plain": {
        const plain = await plainBytesForReading(job.bytes, job.password, progress);
        return plain === job.bytes ? null : plain;
      }
      case "inspect":
        return inspectSecurity(job.bytes, job.password);
      case "protect":
        return setSecurity(job.bytes, job.options, job.currentPassword, progress);
      case "unprotect": {
        const plain = await removeSecurity(job.bytes, job.password, progress);
        return plain === job.bytes ? null : plain;
      }
    }
  }

  return {
    get openHandles() {
      return kept.size;
    },
    async receive({ id, job }) {
      let reported = 0;
      const progress: Progress = (fraction) => {
        if (fraction - reported < PROGRESS_STEP) return;
        reported = fraction;
        post({ id, type: "progress", fraction }, []);
      };
      try {
        const result = await run(job, progress);
        post({ id, type: "done", result }, buffersOf(result));
      } catch (e) {
        const code = isSecurityError(e) ? e.code : null;
        post({ id, type: "failed", code, message: e instanceof Error ? e.message : String(e) }, []);
      }
    },
  };
}

/** The buffers of a result's bytes: every one was made for this reply or sent here, so the page may own it. */
function buffersOf(result: SecurityResults[SecurityJob["kind"]]): ArrayBuffer[] {
  const bytes = result instanceof Uint8Array ? result : result && "bytes" in result ? result.bytes : undefined;
  return bytes && bytes.buffer instanceof ArrayBuffer ? [bytes.buffer] : [];
}
