// Registers the security handler as the wrapper every edit and save goes through.
import { registerDocumentSecurity } from "../document/documentSecurity";

// The page's side loads on the first edit or save, keeping it out of start-up; the handler itself
// runs in its worker.
const client = () => import("./securityClient");

export function installSecurity(): () => void {
  registerDocumentSecurity({
    runTransformSecurely: async (bytes, password, transform) => (await client()).runTransformSecurely(bytes, password, transform),
    plainBytesForReading: async (bytes, password) => (await client()).plainBytesForReading(bytes, password),
    saveHint: async (bytes, password) => (await client()).saveHint(bytes, password),
  });
  return () => registerDocumentSecurity(null);
}
