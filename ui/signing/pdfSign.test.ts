// Signing real files of the corpus, judged by poppler's pdfsig, MuPDF, qpdf and openssl at run
// time, and by our own verifier; the input must stay an exact prefix of the output.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { PDFDocument } from "@cantoo/pdf-lib";
import { corpusDir } from "../testing/corpus";
import { qpdfCheck, requireTools, runTool, scratchDir } from "../testing/externalPdfTools";
import { loadDigitalId, createSelfSignedId, type DigitalId } from "./digitalId";
import { SignError, byteRangeText, formatSignDate, reservedSize, signPdf, signatureDictionaryText, type SignOptions } from "./pdfSign";
import { verifyPdfSignatures } from "./pdfVerify";
import { checkSignedBytes } from "./signedCheck";
import { previousStartXref, sectionIsTable } from "../document/pdf/incrementalUpdate";

const fontBytes = new Uint8Array(readFileSync(new URL("../../assets/fonts/NotoSans-Regular.ttf", import.meta.url)));
const corpus = (name: string) => new Uint8Array(readFileSync(join(corpusDir, name)));

interface Judged {
  path: string;
  pdfsig: { valid: boolean; total: boolean }[];
  mutool: string[];
}

function judge(bytes: Uint8Array): Judged {
  const dir = scratchDir();
  const path = join(dir, "signed.pdf");
  writeFileSync(path, bytes);
  const pdfsig = runTool("pdfsig", ["-nocert", path])
    .stdout.split(/^Signature #\d+:$/m)
    .slice(1)
    .map((block) => ({ valid: /Signature Validation: Signature is Valid/.test(block), total: /Total document signed/.test(block) }));
  const mutool = runTool("mutool", ["sign", "-v", path])
    .stdout.split(/^Verifying signature \d+:$/m)
    .slice(1)
    .map((block) => block.trim().split("\n").pop()!.trim());
  return { path, pdfsig, mutool };
}

/** The last signature's CMS checked by openssl over the two signed ranges. */
function opensslAccepts(bytes: Uint8Array): boolean {
  const text = Buffer.from(bytes).toString("latin1");
  const all = [...text.matchAll(/\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/g)];
  const range = all[all.length - 1].slice(1).map(Number);
  const buf = Buffer.from(bytes);
  const der = Buffer.from(buf.subarray(range[1] + 1, range[2] - 1).toString("latin1").replace(/(00)+$/, ""), "hex");
  const dir = scratchDir();
  writeFileSync(join(dir, "sig.der"), der.subarray(0, derLength(der)));
  writeFileSync(join(dir, "ranges.bin"), Buffer.concat([buf.subarray(0, range[1]), buf.subarray(range[2], range[2] + range[3])]));
  const r = runTool("openssl", ["cms", "-verify", "-binary", "-inform", "DER", "-in", join(dir, "sig.der"), "-content", join(dir, "ranges.bin"), "-noverify", "-out", "/dev/null"]);
  return r.status === 0;
}

function derLength(der: Uint8Array): number {
  if (der[1] < 0x80) return 2 + der[1];
  const n = der[1] & 0x7f;
  let len = 0;
  for (let i = 0; i < n; i++) len = len * 256 + der[2 + i];
  return 2 + n + len;
}

function writeInput(bytes: Uint8Array): string {
  const path = join(scratchDir(), "signed.pdf");
  writeFileSync(path, bytes);
  return path;
}

function qpdfWarnings(path: string): string[] {
  const r = qpdfCheck(path);
  expect([0, 3]).toContain(r.status);
  return [...new Set((r.stdout + r.stderr).split("\n").filter((l) => l.startsWith("WARNING")).map((l) => l.replace(path, "")))];
}

const isPrefix = (input: Uint8Array, output: Uint8Array) => output.length > input.length && Buffer.compare(Buffer.from(output.subarray(0, input.length)), Buffer.from(input)) === 0;

let corpusId: DigitalId;
let freshId: DigitalId;

beforeAll(async () => {
  requireTools("pdfsig", "mutool", "qpdf", "openssl");
  corpusId = await loadDigitalId(corpus("nsp-certificate.p12"), "");
  freshId = (await createSelfSignedId({ name: "Nguyễn Văn Ký", email: "ky@example.com", country: "vn", password: "correct horse" })).id;
}, 60_000);

const base = (id: () => DigitalId, extra: Partial<SignOptions> = {}): (() => SignOptions) => () => ({ id: id(), page: 0, fontBytes, reason: "Đồng ý", location: "Hà Nội", ...extra });

describe("signPdf on corpus files", () => {
  it.each([
    ["pdfjs-tracemonkey.pdf", base(() => corpusId, { rect: [100, 100, 300, 170] })],
    ["pdfjs-tracemonkey.pdf", base(() => freshId, { page: 99, rect: null })],
    ["pdfjs-prefilled_f1040.pdf", base(() => freshId, { rect: [300, 200, 100, 100] })],
    ["qpdf-form-filled-by-acrobat.pdf", base(() => corpusId, { page: 1, rect: [50, 50, 250, 120] })],
    ["pdfbox-PDFBOX-2984-rotations.pdf", base(() => freshId, { page: 1, rect: [100, 100, 170, 300] })],
    ["pdfjs-rotation.pdf", base(() => corpusId, { page: 1, rect: [100, 100, 300, 170] })],
    ["nsp-signed-once.pdf", base(() => freshId, { rect: [20, 20, 220, 90] })],
    ["nsp-signed-twice.pdf", base(() => corpusId, { rect: null })],
  ] as const)("%s: every verifier accepts the signed copy", async (file, options) => {
    const input = corpus(file);
    const output = await signPdf(input, options());
    expect(isPrefix(input, output)).toBe(true);
    // The new section is of the kind the file's last one was.
    expect(sectionIsTable(output, previousStartXref(output))).toBe(sectionIsTable(input, previousStartXref(input)));
    const judged = judge(output);
    // Clean, or no warning the input did not already have.
    const known = qpdfWarnings(writeInput(input));
    for (const w of qpdfWarnings(judged.path)) expect(known).toContain(w);
    const before = judge(input).pdfsig;
    expect(judged.pdfsig).toHaveLength(before.length + 1);
    expect(judged.pdfsig[judged.pdfsig.length - 1]).toEqual({ valid: true, total: true });
    // Signatures that held before still hold.
    before.forEach((s, i) => expect(judged.pdfsig[i].valid).toBe(s.valid));
    expect(judged.mutool[judged.mutool.length - 1]).toMatch(/unchanged since signing/);
    expect(opensslAccepts(output)).toBe(true);
    const ours = await verifyPdfSignatures(output);
    const last = ours[ours.length - 1];
    expect(last.byteRangeOk && last.digestOk && last.signatureOk && last.coversWholeFile).toBe(true);
  }, 60_000);

  it("turns the appearance with the page and writes the field, widget and dictionary as asked", async () => {
    const input = corpus("pdfbox-PDFBOX-2984-rotations.pdf");
    const output = await signPdf(input, { id: freshId, page: 1, rect: [100, 100, 170, 300], fontBytes, reason: "  ", contact: "" });
    const doc = await PDFDocument.load(output, { updateMetadata: false });
    const page = doc.getPage(1);
    expect(page.getRotation().angle).toBe(90);
    const text = Buffer.from(output.subarray(input.length)).toString("latin1");
    expect(text).toMatch(/\/BBox\s*\[\s*0 0 200 70\s*\]/);
    expect(text).toMatch(/\/Matrix\s*\[\s*0 1 -1 0 0 0\s*\]/);
    expect(text).toMatch(/\/FT \/Sig/);
    expect(text).toMatch(/\/F 132/);
    expect(text).toMatch(/\/T \(Signature1\)/);
    expect(text).not.toMatch(/\/Reason|\/ContactInfo/);
    expect(text).toMatch(/\/SigFlags 3/);
  });

  it("names the field after the ones that exist and refuses what it must", async () => {
    const twice = corpus("nsp-signed-twice.pdf");
    const names = [...Buffer.from(twice).toString("latin1").matchAll(/\/T\s*\(([^)]*)\)/g)].map((m) => m[1]);
    const output = await signPdf(twice, { id: corpusId, page: 0, fontBytes });
    const added = Buffer.from(output.subarray(twice.length)).toString("latin1");
    const name = /\/T \((Signature\d+)\)/.exec(added)![1];
    expect(names).not.toContain(name);

    for (const file of ["qpdf-c-r5-in.pdf", "pdfbox-PasswordSample-256bit.pdf"]) {
      await expect(signPdf(corpus(file), { id: corpusId, page: 0, fontBytes })).rejects.toMatchObject({ code: "ENCRYPTED" });
    }
    await expect(signPdf(new TextEncoder().encode("%PDF-1.4\n1 0 obj<<>>endobj\n"), { id: corpusId, page: 0, fontBytes })).rejects.toThrow();
  });

  it("refuses a document certified with no changes allowed", async () => {
    const doc = await PDFDocument.create();
    doc.addPage();
    const ctx = doc.context;
    const sig = ctx.register(ctx.obj({ Type: "Sig", Reference: [ctx.obj({ TransformMethod: "DocMDP", TransformParams: ctx.obj({ P: 1 }) })] }));
    doc.catalog.set(ctx.obj("Perms") as never, ctx.obj({ DocMDP: sig }));
    const locked = await doc.save({ useObjectStreams: false });
    const error = await signPdf(locked, { id: corpusId, page: 0, fontBytes }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SignError);
    expect((error as SignError).code).toBe("CERTIFIED_LOCKED");
  });
});

describe("the check before saving", () => {
  it("passes a good signature and stops one whose bytes went wrong", async () => {
    const input = corpus("pdfjs-tracemonkey.pdf");
    const output = await signPdf(input, { id: corpusId, page: 0, rect: [100, 100, 300, 170], fontBytes });
    await expect(checkSignedBytes(0, output)).resolves.toBeUndefined();
    // One byte of the signed content changed, or the count of signatures not what it should be.
    const broken = output.slice();
    broken[1000] ^= 1;
    await expect(checkSignedBytes(0, broken)).rejects.toMatchObject({ code: "SIGNED_CHECK" });
    await expect(checkSignedBytes(1, output)).rejects.toMatchObject({ code: "SIGNED_CHECK" });
  });
});

describe("signature dictionary pieces", () => {
  it("reserves room for the chain and pads the byte range to 36 characters", () => {
    expect(reservedSize([new Uint8Array(5000)])).toBe(9096);
    expect(reservedSize([new Uint8Array(100)])).toBe(8192);
    expect(byteRangeText([0, 1234, 5678, 90])).toHaveLength(36);
    expect(() => byteRangeText([0, 1e12, 1e12, 1e12])).toThrow("ByteRange");
    const text = signatureDictionaryText({ reserved: 4, date: new Date(Date.UTC(2051, 0, 2, 3, 4, 5)), name: "", reason: " Lý do ", location: "" });
    expect(text).toContain("/Contents <00000000>");
    expect(text).toContain("/M (D:20510102030405Z)");
    expect(text).toContain("/Name ()");
    expect(text).toContain("/Reason <FEFF004C00FD00200064006F>");
    expect(text).not.toContain("/Location");
  });

  it("formats the appearance date in local time with its offset", () => {
    const d = new Date(2024, 2, 5, 14, 7, 9);
    expect(formatSignDate(d)).toMatch(/^2024\.03\.05 14:07:09 [+-]\d\d'\d\d'$/);
  });
});
