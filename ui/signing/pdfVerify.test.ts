// The signed files of the corpus, judged by poppler's pdfsig, MuPDF and openssl at run time: which
// signatures are intact, which cover the whole file, and our status with the reason where we are
// stricter than they are.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { requireTools, runTool, scratchDir } from "../testing/externalPdfTools";
import { verifyPdfSignatures, type SignatureResult } from "./pdfVerify";

interface ManifestEntry {
  file: string;
  features?: string[];
}

const manifest = JSON.parse(readFileSync(join(corpusDir, "MANIFEST.json"), "utf8")) as ManifestEntry[];
const signedFiles = manifest.filter((m) => m.file.endsWith(".pdf") && m.features?.includes("signed")).map((m) => m.file);

interface PopplerSignature {
  cn: string;
  total: boolean;
  validation: string;
}

function pdfsig(path: string): PopplerSignature[] {
  const out: PopplerSignature[] = [];
  for (const block of runTool("pdfsig", ["-nocert", path]).stdout.split(/^Signature #\d+:$/m).slice(1)) {
    out.push({
      cn: /Signer full Distinguished Name: .*?\bCN=([^,\n]+)/.exec(block)?.[1] ?? "",
      total: /^\s*- Total document signed/m.test(block),
      validation: /Signature Validation: (.*)/.exec(block)?.[1].trim() ?? "",
    });
  }
  return out;
}

interface MupdfSignature {
  cn: string;
  verdict: string;
}

function mutool(path: string): MupdfSignature[] {
  return runTool("mutool", ["sign", "-v", path])
    .stdout.split(/^Verifying signature \d+:$/m)
    .slice(1)
    .map((block) => ({
      cn: /cn=([^,\n]+)/.exec(block)?.[1] ?? "",
      verdict: block.trim().split("\n").pop()?.trim() ?? "",
    }));
}

/** openssl's verdict on the CMS in the gap of `range`, cut out here by its own reading. */
function opensslVerdict(bytes: Buffer, range: readonly number[], carriesContent: boolean): boolean {
  const dir = scratchDir();
  const digits = bytes.subarray(range[1] + 1, range[2] - 1).toString("latin1");
  const der = Buffer.from(digits, "hex");
  // The DER header gives the element's length; the zero padding after it is not the CMS.
  const lengthBytes = der[1] & 0x80 ? der[1] & 0x7f : 0;
  const length = lengthBytes ? der.subarray(2, 2 + lengthBytes).reduce((n, b) => n * 256 + b, 0) : der[1];
  writeFileSync(join(dir, "cms.der"), der.subarray(0, 2 + lengthBytes + length));
  writeFileSync(join(dir, "data.bin"), Buffer.concat([bytes.subarray(0, range[1]), bytes.subarray(range[2], range[2] + range[3])]));
  const args = ["cms", "-verify", "-binary", "-inform", "DER", "-noverify", "-in", join(dir, "cms.der"), "-out", "/dev/null"];
  if (!carriesContent) args.push("-content", join(dir, "data.bin"));
  return runTool("openssl", args).status === 0;
}

const intact = (s: SignatureResult) => s.byteRangeOk && s.digestOk === true && s.signatureOk === true;
const cnOf = (s: SignatureResult) => s.signer?.subject.commonName ?? "";

describe("corpus signatures", () => {
  const results = new Map<string, SignatureResult[]>();
  beforeAll(async () => {
    requireTools("pdfsig", "mutool", "openssl");
    for (const file of signedFiles) results.set(file, await verifyPdfSignatures(new Uint8Array(readFileSync(join(corpusDir, file)))));
  });

  it.each(signedFiles)("%s: pdfsig agrees on the list, the coverage and the intact signatures", (file) => {
    const ours = results.get(file)!;
    const theirs = pdfsig(join(corpusDir, file));
    expect(ours).toHaveLength(theirs.length);
    for (const p of theirs) {
      const match = ours.find((s) => cnOf(s) === p.cn && s.coversWholeFile === p.total);
      expect(match, `${p.cn} total=${p.total}`).toBeDefined();
      if (p.validation.startsWith("Signature is Valid")) expect(intact(match!)).toBe(true);
      if (p.validation.startsWith("Digest Mismatch")) {
        expect(match!.digestOk).toBe(false);
        expect(match!.status).toBe("invalid");
      }
    }
  });

  it.each(signedFiles)("%s: MuPDF agrees on intact and unchanged", (file) => {
    const ours = results.get(file)!;
    // MuPDF does not read document timestamps ("Signature is not signed"): those it leaves to the others.
    for (const m of mutool(join(corpusDir, file)).filter((x) => x.cn)) {
      const candidates = ours.filter((s) => cnOf(s).toLowerCase() === m.cn.toLowerCase());
      expect(candidates.length, m.cn).toBeGreaterThan(0);
      if (/unchanged since signing/.test(m.verdict)) expect(candidates.some((s) => intact(s) && s.coversWholeFile)).toBe(true);
      else if (/valid but there have been edits/.test(m.verdict)) expect(candidates.some((s) => intact(s) && !s.coversWholeFile)).toBe(true);
      else expect(candidates.some((s) => !intact(s))).toBe(true);
    }
  });

  it.each(signedFiles)("%s: openssl agrees on every CMS signature", (file) => {
    const bytes = readFileSync(join(corpusDir, file));
    for (const s of results.get(file)!) {
      const carries = s.subFilter === "ETSI.RFC3161";
      expect(s.digestOk === true && s.signatureOk === true, `${s.fieldName}`).toBe(opensslVerdict(bytes, s.byteRange, carries));
    }
  });

  // Where we are stricter than the tools above, the reason is the second column.
  it.each([
    ["qpdf-digitally-signed.pdf", [["valid", ""]]],
    ["nsp-signed-once.pdf", [["valid", ""]]],
    ["pyhanko-certified-with-indirect-refs-in-dir.pdf", [["valid", ""]]],
    ["digitorus-hello_hsm.pdf", [["valid", "timestamp verified"]]],
    ["digitorus-sigmodified.pdf", [["invalid", "digest"]]],
    ["qpdf-minimal-signed-restricted.pdf", [["valid", "encrypted"]]],
    ["pyhanko-tail-uncovered.pdf", [["warning", "later revisions"]]],
    ["pyhanko-pades-lta-dss-indirect-arrs-test.pdf", [["warning", "later revisions"], ["warning", "later revisions"]]],
    ["pyhanko-minimal-signed-twice-no-sig-type.pdf", [["warning", "later revisions"], ["valid", ""]]],
    ["nsp-signed-twice.pdf", [["warning", "later revisions"], ["warning", "certificate expired before signing"]]],
    ["pyhanko-form-update-override-appearance-stream.pdf", [["warning", "later revisions"], ["warning", "certificate expired before signing"]]],
    ["digitorus-multi.pdf", [["warning", "SHA-1, later revisions"], ["warning", "SHA-1"]]],
  ] as const)("%s: statuses", (file, expected) => {
    const ours = results.get(file)!;
    expect(ours.map((s) => s.status)).toEqual(expected.map((e) => e[0]));
    ours.forEach((s, i) => {
      const reason = expected[i][1];
      if (reason.includes("later revisions")) expect(s.laterRevisions).toBeGreaterThan(0);
      if (reason.includes("SHA-1")) expect(s.weak).toContain("sha1");
      if (reason.includes("expired before signing")) expect(s.certValidAtSigning).toBe(false);
      if (reason.includes("timestamp verified")) expect(s.timestampState).toBe("verified");
      if (reason.includes("digest")) expect(s.digestOk).toBe(false);
    });
  });

  it("lists a signed file's signatures by their form names, with page and dictionary entries", () => {
    const [first, second] = results.get("nsp-signed-twice.pdf")!;
    expect(first.signedLength).toBeLessThan(second.signedLength);
    expect(first.page).toBe(1);
    expect(first.signer?.issuerCheck).toBe("verified");
    // An encrypted file keeps its strings encrypted: no name, reason or location from it.
    const [encrypted] = results.get("qpdf-minimal-signed-restricted.pdf")!;
    expect(encrypted.reason).toBeUndefined();
    expect(encrypted.name).toBe("Adobe Acrobat Sign");
  });
});
