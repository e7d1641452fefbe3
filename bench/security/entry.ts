// The handler as the benchmark loads it: bundled once, run by plain node.
export { decryptDocument, encryptAgain, setSecurity } from "../../ui/security/pdfSecurity";
