// The security wrapper every byte edit and save goes through. The security feature registers the
// real handler; without it, plain documents pass and encrypted ones cannot be changed.
import { isEncrypted } from "./pdf/isEncrypted";

/**
 * A byte transform; one marked as a raw-bytes edit receives the stored bytes, encrypted or not.
 * Its result is handed over: the wrapper may move the buffer to a worker to encrypt it again.
 */
export type DocumentTransform = ((bytes: Uint8Array) => Uint8Array | Promise<Uint8Array>) & {
  readonly nivraRawBytesEdit?: boolean;
};

/** Marks a transform that handles encryption itself (protecting, unprotecting). */
export function rawBytesEdit(transform: (bytes: Uint8Array) => Uint8Array | Promise<Uint8Array>): DocumentTransform {
  return Object.assign((bytes: Uint8Array) => transform(bytes), { nivraRawBytesEdit: true as const });
}

export interface DocumentSecurity {
  /** Decrypts, runs `transform` on the plain bytes and encrypts the result again with the same key and /ID. */
  runTransformSecurely(bytes: Uint8Array, password: string | undefined, transform: DocumentTransform): Promise<Uint8Array>;
  /** The decrypted bytes, or the bytes themselves when not encrypted. */
  plainBytesForReading(bytes: Uint8Array, password: string | undefined): Promise<Uint8Array>;
  /** What the user should hear about the protection of bytes just saved (a weak method), or null. */
  saveHint(bytes: Uint8Array, password: string | undefined): Promise<string | null>;
}

const plainOnly: DocumentSecurity = {
  async runTransformSecurely(bytes, _password, transform) {
    if (transform.nivraRawBytesEdit || !isEncrypted(bytes)) return transform(bytes);
    throw new Error("ENCRYPTED");
  },
  async plainBytesForReading(bytes) {
    if (isEncrypted(bytes)) throw new Error("ENCRYPTED");
    return bytes;
  },
  saveHint: async () => null,
};

let handler: DocumentSecurity = plainOnly;

export function registerDocumentSecurity(security: DocumentSecurity | null): void {
  handler = security ?? plainOnly;
}

export function documentSecurity(): DocumentSecurity {
  return handler;
}

/** Runs a transform on a possibly encrypted document, keeping its protection. */
export function runTransformSecurely(bytes: Uint8Array, password: string | undefined, transform: DocumentTransform): Promise<Uint8Array> {
  return handler.runTransformSecurely(bytes, password, transform);
}

/** Plain bytes for features that read a document's objects (signatures, redaction, export). */
export function plainBytesForReading(bytes: Uint8Array, password: string | undefined): Promise<Uint8Array> {
  return handler.plainBytesForReading(bytes, password);
}
