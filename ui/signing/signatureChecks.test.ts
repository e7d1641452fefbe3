// Signatures made here with openssl, one per rule: the algorithms the corpus lacks, the weak ones,
// a signer missing from the CMS, junk in the gap, rsa_sha1, timestamps that do not hold, hostile
// DER. Each case would pass unnoticed without its check.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { requireTools, runTool, scratchDir } from "../testing/externalPdfTools";
import { appendRevision, makeIdentity, opensslCms, rsaSha1Value, signedPdf, type Identity } from "../testing/signedFixtures";
import { child, contentOf, parseDer, type DerNode } from "./der";
import { verifyPdfSignatures, type SignatureResult } from "./pdfVerify";
import { verifySignature } from "./webCrypto";

const NOW = Date.UTC(2025, 0, 1);

async function only(bytes: Uint8Array): Promise<SignatureResult> {
  const results = await verifyPdfSignatures(bytes, NOW);
  expect(results).toHaveLength(1);
  return results[0];
}

function opensslAgrees(bytes: Uint8Array, gapStart: number, gapEnd: number): boolean {
  const dir = scratchDir();
  const buf = Buffer.from(bytes);
  const digits = buf.subarray(gapStart + 1, gapEnd - 1).toString("latin1").replace(/(00)+$/, "");
  writeFileSync(join(dir, "cms.der"), Buffer.from(digits, "hex"));
  writeFileSync(join(dir, "data.bin"), Buffer.concat([buf.subarray(0, gapStart), buf.subarray(gapEnd)]));
  const args = ["cms", "-verify", "-binary", "-inform", "DER", "-noverify", "-in", join(dir, "cms.der"), "-content", join(dir, "data.bin"), "-out", "/dev/null"];
  return runTool("openssl", args).status === 0;
}

describe("signatures made with openssl", () => {
  let ca: Identity;
  let rsa: Identity;
  const ids: Record<string, Identity> = {};
  beforeAll(() => {
    requireTools("openssl");
    ca = makeIdentity("rsa:2048", "Test CA");
    rsa = makeIdentity("rsa:2048", "Rosa");
    ids.p256 = makeIdentity("ec:P-256", "Pat 256", ca);
    ids.p384 = makeIdentity("ec:P-384", "Pat 384", ca);
    ids.p521 = makeIdentity("ec:P-521", "Pat 521", ca);
    ids.rsa1024 = makeIdentity("rsa:1024", "Short Key");
    ids.expired = makeIdentity("rsa:2048", "Old Timer", undefined, -1);
  }, 60_000);

  it.each([
    ["p256", "sha256", "ECDSA SHA-256", "Pat 256"],
    ["p384", "sha384", "ECDSA SHA-384", "Pat 384"],
    ["p521", "sha512", "ECDSA SHA-512", "Pat 521"],
  ] as const)("ECDSA %s signed under a CA carried in the CMS is valid, the chain checked", async (id, md, algorithm, cn) => {
    const made = signedPdf((data) => opensslCms(ids[id], data, { md, extraCerts: [ca] }));
    expect(opensslAgrees(made.bytes, made.gapStart, made.gapEnd)).toBe(true);
    const s = await only(made.bytes);
    expect([s.status, s.signatureAlgorithm, s.signer?.subject.commonName, s.signer?.issuerCheck, s.signer?.selfSigned]).toEqual([
      "valid",
      algorithm,
      cn,
      "verified",
      false,
    ]);
  });

  it("checks RSA-PSS with its own parameters", async () => {
    const made = signedPdf((data) => opensslCms(rsa, data, { pss: true }));
    const s = await only(made.bytes);
    expect([s.status, s.signatureOk, s.signatureAlgorithm]).toEqual(["valid", true, "PSS SHA-256"]);
  });

  it.each([
    ["a SHA-1 digest", "rsa", "sha1", "sha1"],
    ["an RSA key under 2048 bits", "rsa1024", "sha256", "shortRsaKey"],
  ] as const)("%s holds but is only a warning", async (_, id, md, weak) => {
    const signer = id === "rsa" ? rsa : ids[id];
    const s = await only(signedPdf((data) => opensslCms(signer, data, { md })).bytes);
    expect([s.digestOk, s.signatureOk, s.status, s.weak]).toEqual([true, true, "warning", [weak]]);
  });

  it("a certificate that was not valid at signing gives a warning", async () => {
    const s = await only(signedPdf((data) => opensslCms(ids.expired, data)).bytes);
    expect([s.signatureOk, s.certValidAtSigning, s.status]).toEqual([true, false, "warning"]);
  });

  it("a signer missing from the CMS is not replaced by another certificate", async () => {
    const s = await only(signedPdf((data) => opensslCms(rsa, data, { noCerts: true, extraCerts: [ca] })).bytes);
    expect(s.certificates.map((c) => c.subject.commonName)).toEqual(["Test CA"]);
    expect([s.signer, s.signatureOk, s.digestOk, s.status]).toEqual([null, null, true, "warning"]);
    expect(s.name).toBeUndefined();
  });

  it("a signature by another key than the named certificate's is invalid", async () => {
    // Two self-signed certificates alike in name and serial: the CMS names the second one.
    const a = makeIdentity("rsa:2048", "Twin", undefined, 3650, 7);
    const b = makeIdentity("rsa:2048", "Twin", undefined, 3650, 7);
    const s = await only(signedPdf((data) => opensslCms(a, data, { noCerts: true, extraCerts: [b] })).bytes);
    expect([s.digestOk, s.signatureOk, s.status]).toEqual([true, false, "invalid"]);
  }, 60_000);

  it("a file changed after signing is a warning with its later revision; trailing blanks are not a change", async () => {
    const made = signedPdf((data) => opensslCms(rsa, data));
    const changed = await only(appendRevision(made.bytes));
    expect([changed.status, changed.coversWholeFile, changed.laterRevisions, changed.signatureOk]).toEqual(["warning", false, 1, true]);
    const padded = await only(new Uint8Array([...made.bytes, 0x0d, 0x0a, 0x20, 0x00]));
    expect([padded.status, padded.coversWholeFile]).toEqual(["valid", true]);
  });

  it.each([
    ["a letter in the zero padding", "f"],
    ["a blank in the padding", " "],
  ])("junk in the gap (%s) is outside the signature and makes it invalid", async (_, junk) => {
    const made = signedPdf((data) => opensslCms(rsa, data));
    const bytes = made.bytes.slice();
    bytes[made.gapEnd - 3] = junk.charCodeAt(0);
    expect(opensslAgrees(bytes, made.gapStart, made.gapEnd)).toBe(true);
    const s = await only(bytes);
    expect([s.gapOk, s.signatureOk, s.status]).toEqual([false, true, "invalid"]);
  });

  it("a byte range that does not point at the gap is invalid", async () => {
    const made = signedPdf((data) => opensslCms(rsa, data));
    const text = Buffer.from(made.bytes).toString("latin1").replace(`[0 ${made.gapStart}`, `[0 ${made.gapStart + 1}`);
    const s = await only(Buffer.from(text, "latin1"));
    expect([s.byteRangeOk, s.status, s.error]).toEqual([false, "invalid", "byteRange"]);
  });

  describe("adbe.x509.rsa_sha1", () => {
    const certEntry = (id: Identity) => `/Cert <${Buffer.from(id.certDer).toString("hex")}>`;
    it("checks the signature, which proves the digest", async () => {
      const made = signedPdf((data) => rsaSha1Value(rsa, data), { subFilter: "adbe.x509.rsa_sha1", extra: certEntry(rsa) });
      const s = await only(made.bytes);
      expect([s.digestOk, s.signatureOk, s.status, s.weak]).toEqual([true, true, "warning", ["sha1"]]);
      const tampered = made.bytes.slice();
      tampered[Buffer.from(tampered).indexOf("(Testing)") + 1] ^= 1;
      const bad = await only(tampered);
      expect([bad.digestOk, bad.signatureOk, bad.status]).toEqual([null, false, "invalid"]);
    });
    it("reports the digest as not checked without a certificate", async () => {
      const s = await only(signedPdf((data) => rsaSha1Value(rsa, data), { subFilter: "adbe.x509.rsa_sha1" }).bytes);
      expect([s.digestOk, s.signatureOk, s.status, s.error]).toEqual([null, null, "warning", "unsupportedSubFilter"]);
    });
  });

  it("a key Web Crypto cannot import leaves the signature unknown, not bad", async () => {
    const algorithm = parseDer(Uint8Array.of(0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00));
    const key = { spki: Uint8Array.of(0x30, 0x03, 0x02, 0x01, 0x00), spkiOid: "1.2.840.113549.1.1.1" };
    expect((await verifySignature(key, algorithm, "SHA-256", new Uint8Array(4), new Uint8Array(256))).ok).toBeNull();
  });
});

describe("timestamps", () => {
  const file = join(corpusDir, "digitorus-hello_hsm.pdf");

  /** The hex offset in the file of a DER node found inside the gap's CMS. */
  function locate(bytes: Uint8Array): { gapHex: number; cms: DerNode } {
    const text = Buffer.from(bytes).toString("latin1");
    const m = /\/ByteRange\s*\[\s*0\s+(\d+)\s+(\d+)/.exec(text)!;
    const start = Number(m[1]) + 1;
    const digits = text.slice(start, Number(m[2]) - 1);
    return { gapHex: start, cms: parseDer(Buffer.from(digits, "hex")) };
  }

  const signerInfoOf = (contentInfo: DerNode) =>
    child(child(contentInfo, 1), 0)!.children.slice(3).find((c) => c.tag === 0x31)!.children[0];

  function tokenOf(cms: DerNode): DerNode {
    const unsigned = signerInfoOf(cms).children.find((c) => c.tag === 0xa1)!;
    return child(child(child(unsigned, 0), 1), 0)!;
  }

  function flipHexAt(bytes: Uint8Array, gapHex: number, derOffset: number): Uint8Array {
    const out = bytes.slice();
    const at = gapHex + derOffset * 2 + 1;
    out[at] = out[at] === 0x30 ? 0x31 : 0x30;
    return out;
  }

  it("a timestamp that holds gives the signing time", async () => {
    const s = await only(new Uint8Array(readFileSync(file)));
    expect(s.timestampState).toBe("verified");
    expect(s.signingTime).toBe(s.timestamp);
  });

  it.each([
    ["its own signature is damaged", (token: DerNode) => signerInfoOf(token).children.find((c) => c.tag === 0x04)!.end - 1],
    ["its imprint is not this signature's", (token: DerNode) => {
      const eContent = child(child(child(child(token, 1), 0), 2), 1)!;
      const octets = child(eContent, 0)!;
      const tst = parseDer(contentOf(octets));
      const imprint = child(child(tst, 2), 1)!;
      return octets.contentStart + imprint.contentStart;
    }],
  ] as const)("a timestamp whose %s is not verified and its time is not used", async (_, where) => {
    const bytes = new Uint8Array(readFileSync(file));
    const { gapHex, cms } = locate(bytes);
    const s = await only(flipHexAt(bytes, gapHex, where(tokenOf(cms))));
    expect([s.timestampState, s.timestamp, s.signatureOk, s.digestOk]).toEqual(["unverified", null, true, true]);
    expect(s.signingTime).not.toBeNull();
  });
});

describe("hostile input", () => {
  it("deep nesting and endless elements fail fast as DER errors", () => {
    const deep = new Uint8Array(200_000).map((_, i) => (i % 2 === 0 ? 0x30 : 0x80));
    expect(() => parseDer(deep)).toThrow(/DER/);
    const many = new Uint8Array(2 + 4 + 600_000);
    many.set([0x30, 0x84, 0x00, 0x09, 0x27, 0xc0]);
    for (let i = 6; i < many.length; i += 2) many.set([0x05, 0x00], i);
    expect(() => parseDer(many)).toThrow(/DER/);
  });

  it("a damaged CMS in a signed file always ends in a status", async () => {
    const made = signedPdf((data) => opensslCms(makeIdentity("rsa:2048", "Fuzz"), data));
    await fc.assert(
      fc.asyncProperty(fc.integer({ min: made.gapStart + 1, max: made.gapStart + 3000 }), fc.constantFrom(..."0123456789abcdef"), async (at, digit) => {
        const bytes = made.bytes.slice();
        bytes[at] = digit.charCodeAt(0);
        const results = await verifyPdfSignatures(bytes, NOW);
        expect(results).toHaveLength(1);
        expect(["valid", "warning", "invalid"]).toContain(results[0].status);
      }),
      { numRuns: 60 },
    );
  }, 60_000);
});

describe("discovery", () => {
  it("signatures the byte scan cannot see, as in object streams, are checked only when the engine reports them", async () => {
    const made = signedPdf((data) => opensslCms(makeIdentity("rsa:2048", "Hidden"), data), { rangeKey: "/Byte#52ange" });
    expect(Buffer.from(made.bytes).includes("/ByteRange")).toBe(false);
    expect(await verifyPdfSignatures(made.bytes, NOW)).toEqual([]);
    const forced = await verifyPdfSignatures(made.bytes, NOW, true);
    expect(forced.map((s) => [s.fieldName, s.status])).toEqual([["Sig1", "valid"]]);
  }, 60_000);

  it("a file the form tree cannot be read from is scanned, its signatures numbered", async () => {
    const made = signedPdf((data) => opensslCms(makeIdentity("rsa:2048", "Scan"), data));
    const text = Buffer.from(made.bytes).toString("latin1").replace("/Type /Catalog", "/Type /Catalxg").replace(/\/Root 1 0 R/, "/Root 9 0 R");
    const [s] = await verifyPdfSignatures(Buffer.from(text, "latin1"), NOW);
    expect([s.fieldName, s.subFilter, s.reason]).toEqual(["Signature1", "adbe.pkcs7.detached", "Testing"]);
  }, 60_000);
});
