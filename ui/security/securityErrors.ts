// Failures callers tell apart; the message is the code word a screen maps to its text.

export type SecurityErrorCode =
  | "ENCRYPTED" // the secure transform could not open or may not change the document
  | "PASSWORD" // no password given authenticates
  | "UNSUPPORTED_SECURITY" // another handler, an unknown crypt filter, or an unusable encryption dictionary
  | "OWNER_PASSWORD" // a restricted document was opened with its user password
  | "NO_PASSWORD" // protection asked for without any password
  | "DAMAGED"; // the file's structure cannot be read at all

export class SecurityError extends Error {
  constructor(readonly code: SecurityErrorCode) {
    super(code);
    this.name = "SecurityError";
  }
}

export function isSecurityError(e: unknown, ...codes: SecurityErrorCode[]): e is SecurityError {
  return e instanceof SecurityError && (codes.length === 0 || codes.includes(e.code));
}
