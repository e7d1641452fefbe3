// The panel's lines and the open summary, read from real results of corpus files.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { signingTexts } from "../i18n";
import { corpusDir } from "../testing/corpus";
import { verifyPdfSignatures, type SignatureResult } from "./pdfVerify";
import { checkLines, errorLine, offersSignedVersion, properties, signedVersionName, signerName, summaryOf } from "./signatureLines";

const t = signingTexts();
const date = (instant: number) => new Date(instant).toISOString();
const texts = (r: SignatureResult) => checkLines(r, t, date).map((l) => `${l.ok === null ? "note" : l.ok ? "ok" : "bad"}: ${l.text}`);
const load = async (file: string) => verifyPdfSignatures(new Uint8Array(readFileSync(join(corpusDir, file))), Date.UTC(2026, 0, 1));

describe("check lines", () => {
  let hsm: SignatureResult;
  let twice: SignatureResult[];
  beforeAll(async () => {
    [hsm] = await load("digitorus-hello_hsm.pdf");
    twice = await load("nsp-signed-twice.pdf");
  });

  it("an intact timestamped signature lists its checks in order", () => {
    const lines = texts(hsm);
    expect(lines.slice(0, 4)).toEqual([`ok: ${t.intact}`, `ok: ${t.digestOk}`, `ok: ${t.sigOk}`, `ok: ${t.timestamp(date(hsm.timestamp!))}`]);
    expect(lines).toContain(`note: ${t.certExpiredNow}`);
    expect(lines.some((l) => l.startsWith("ok: Certificate valid from"))).toBe(true);
  });

  it("a signature with a later revision says how many and offers the signed version", () => {
    const [first] = twice;
    expect(texts(first)[0]).toBe(`note: ${t.modified(1)}`);
    expect(t.modified(1)).toBe("The document has been changed after signing (1 later revision).");
    expect(texts(first)[1]).toMatch(/^note: Changed after signing: .*signatures added/);
    const attacked: SignatureResult = { ...first, docMdp: 2, later: { changes: ["contentChanged"], notAllowed: ["contentChanged"], attacks: ["replacedObject"] } };
    expect(texts(attacked).slice(1, 4)).toEqual([
      `note: ${t.changedAfter("content changed")}`,
      `bad: ${t.notAllowedMdp("content changed")}`,
      `bad: ${t.attacks.replacedObject}`,
    ]);
    expect(offersSignedVersion(first)).toBe(true);
    expect(offersSignedVersion(twice[1])).toBe(false);
    expect(signedVersionName("contract.pdf", 1, t)).toBe("contract (signed version 1).pdf");
  });

  it("a self-signed certificate says so only when its own signature holds", () => {
    const [first] = twice;
    expect(first.signer?.selfSigned).toBe(true);
    expect(texts(first)).toContain(`note: ${t.selfSigned}`);
    const unchecked: SignatureResult = { ...first, signer: { ...first.signer!, issuerCheck: "failed" } };
    expect(texts(unchecked)).not.toContain(`note: ${t.selfSigned}`);
    expect(texts(unchecked)).toContain(`note: ${t.issuerNotChecked}`);
    expect(properties(unchecked, t).find((p) => p.label === t.issuer)?.value).toMatch(/\(not checked\)$/);
  });

  it.each([
    ["a damaged byte range shows only that", { byteRangeOk: false, status: "invalid", error: "byteRange" }, [`bad: ${t.byteRangeBad}`]],
    ["junk in the gap is a failed line", { gapOk: false, status: "invalid" }, [`bad: ${t.gapBad}`]],
    ["an unverified timestamp is a note", { timestampState: "unverified", timestamp: null }, [`note: ${t.timestampNotVerified}`]],
    ["a missing signer is a note of its own", { signer: null, signatureOk: null, status: "warning" }, [`note: ${t.signerMissing}`]],
    ["an unchecked digest is a note", { digestOk: null, status: "warning" }, [`note: ${t.digestNotChecked}`]],
    ["weak algorithms are notes", { weak: ["sha1", "shortRsaKey"], status: "warning" }, [`note: ${t.weakSha1}`, `note: ${t.weakKey}`]],
  ] as const)("%s", (_, change, expected) => {
    const lines = texts({ ...twice[1], ...change } as SignatureResult);
    for (const line of expected) expect(lines).toContain(line);
    if ("byteRangeOk" in change) expect(lines).toEqual(expected);
  });

  it("names the signer from its certificate, else the dictionary, never another certificate", () => {
    expect(signerName(twice[1], t)).toBe("SignPdf");
    expect(signerName({ ...twice[1], signer: null, name: "From the dictionary" }, t)).toBe("From the dictionary");
    expect(signerName({ ...twice[1], signer: null, name: undefined }, t)).toBe(t.unknownSigner);
  });

  it("prints errors only for invalid signatures and never the bare codes", () => {
    expect(errorLine({ ...hsm, status: "invalid", error: "DER: hết dữ liệu" })).toBe("DER: hết dữ liệu");
    expect(errorLine({ ...hsm, status: "invalid", error: "byteRange" })).toBeUndefined();
    expect(errorLine({ ...hsm, status: "warning", error: "unsupportedSubFilter" })).toBeUndefined();
  });
});

describe("open summary", () => {
  it.each([
    ["one valid", ["valid"], "Digitally signed document: the signature is valid. See Protect > Signatures.", "info"],
    ["all valid", ["valid", "valid"], "Digitally signed document: all 2 signatures are valid. See Protect > Signatures.", "info"],
    ["one invalid of three", ["valid", "invalid", "warning"], "Digitally signed document: 1 of 3 signatures invalid. See Protect > Signatures.", "error"],
    [
      "some unknown",
      ["warning", "valid"],
      "Digitally signed document: 2 signatures, validity of 1 unknown (changed after signing or not checkable). See Protect > Signatures.",
      "info",
    ],
  ] as const)("%s", (_, statuses, text, kind) => {
    const results = statuses.map((status) => ({ status }) as SignatureResult);
    expect(summaryOf(results, t)).toEqual({ text, kind });
  });

  it("says nothing for a document without signatures", () => {
    expect(summaryOf([], t)).toBeNull();
  });
});
