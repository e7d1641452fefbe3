// Test stand-ins for the security wrapper that edits and saves go through.
import { registerDocumentSecurity, type DocumentTransform } from "../document/documentSecurity";

export type SecurityWrapper = (bytes: Uint8Array, password: string | undefined, transform: DocumentTransform) => Promise<Uint8Array>;

/** Installs `wrapper` as the whole security handler; null puts the plain-only default back. */
export function registerSecurityWrapper(wrapper: SecurityWrapper | null): void {
  registerDocumentSecurity(
    wrapper && { runTransformSecurely: wrapper, plainBytesForReading: async (bytes) => bytes, saveHint: async () => null },
  );
}

/** Installs the real security handler, as the app does at start. */
export async function useRealSecurity(): Promise<void> {
  const { installSecurity } = await import("../security/install");
  installSecurity();
}
