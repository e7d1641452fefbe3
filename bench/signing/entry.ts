// The verifier as the benchmark loads it, with the test tools that make a large signed file.
export { verifyPdfSignatures } from "../../ui/signing/pdfVerify";
export { makeIdentity, opensslCms, signedPdf } from "../../ui/testing/signedFixtures";
