// The verifier and the signer as the benchmarks load them, with the test tools that make a large signed file.
export { verifyPdfSignatures } from "../../ui/signing/pdfVerify";
export { makeIdentity, opensslCms, signedPdf } from "../../ui/testing/signedFixtures";
export { signPdf } from "../../ui/signing/pdfSign";
export { createSelfSignedId, loadDigitalId } from "../../ui/signing/digitalId";
export { writeAnnotationItems } from "../../ui/annotations/writer";
