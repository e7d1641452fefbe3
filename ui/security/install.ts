// Registers the security handler as the wrapper every edit and save goes through.
import { registerDocumentSecurity } from "../document/documentSecurity";
import { securityExtras } from "../i18n";

// The handler loads on the first edit or save, keeping it out of start-up.
const handler = () => import("./pdfSecurity");

export function installSecurity(): () => void {
  registerDocumentSecurity({
    runTransformSecurely: async (bytes, password, transform) => (await handler()).runTransformSecurely(bytes, password, transform),
    plainBytesForReading: async (bytes, password) => (await handler()).plainBytesForReading(bytes, password ?? ""),
    async saveHint(bytes, password) {
      const { inspectSecurity, isEncrypted } = await handler();
      if (!isEncrypted(bytes)) return null;
      return (await inspectSecurity(bytes, password ?? "")).weak ? securityExtras().weakAtSave : null;
    },
  });
  return () => registerDocumentSecurity(null);
}
