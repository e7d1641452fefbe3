// Saving annotations into a signed file appends them: the old bytes stay a prefix (cmp), the file
// is sound (qpdf), pdfsig and MuPDF judge every signature as before, and our verifier names the
// change "annotations added". A text correction, which paints over the page, rewrites instead.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { AnnotationItem } from "../document/annotationItems";
import type { DocumentRecord } from "../document/documentRecord";
import { corpusDir } from "../testing/corpus";
import { qpdfCheck, requireTools, runTool, scratchDir } from "../testing/externalPdfTools";
import { editFileAnnotation, writeItems, type FileAnnotationEdit } from "../testing/itemsWriter";
import { packedIntoObjectStreams } from "../testing/packedObjects";
import { makeIdentity, opensslCms, signedPdf } from "../testing/signedFixtures";
import { loadDigitalId } from "./digitalId";
import { signPdf } from "./pdfSign";
import { verifyPdfSignatures } from "./pdfVerify";

let held: Uint8Array = new Uint8Array();
vi.mock("../document/documents", () => ({ documentBytes: vi.fn(async () => held) }));

const { appendsItems, bytesWithItems, registerItemsWriter } = await import("../document/saving");

const FONT_DIR = join(__dirname, "../../assets/fonts");
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "NotoSans-Bold.ttf"))),
});

interface ManifestEntry {
  file: string;
  features?: string[];
  user_password?: string | null;
}
const manifest = JSON.parse(readFileSync(join(corpusDir, "MANIFEST.json"), "utf8")) as ManifestEntry[];
const signed = manifest.filter((m) => m.file.endsWith(".pdf") && m.features?.includes("signed"));

const items: AnnotationItem[] = [
  { id: "keep-hl", page: 1, created: 0, kind: "highlight", style: "highlight", color: "yellow", rects: [{ x1: 20, y1: 20, x2: 90, y2: 30 }], text: "" },
  { id: "keep-note", page: 1, created: 0, kind: "note", color: "red", x: 40, y: 80, text: "Checked" },
  { id: "keep-box", page: 1, created: 0, kind: "textbox", rect: { x1: 30, y1: 40, x2: 150, y2: 60 }, text: "Đã xem", color: "blue", size: 10 },
];

const record = (name: string) => ({ id: name, name, pageCount: 1 }) as unknown as DocumentRecord;

function pdfsig(path: string): string[] {
  return [...runTool("pdfsig", ["-nocert", path]).stdout.matchAll(/Signature Validation: (.*)/g)].map((m) => m[1].trim());
}

function mutool(path: string): string[] {
  return runTool("mutool", ["sign", "-v", path])
    .stdout.split(/^Verifying signature \d+:$/m)
    .slice(1)
    .map((block) => block.trim().split("\n").pop()?.trim() ?? "")
    .map((verdict) => (/unchanged since signing|signature is valid/.test(verdict) ? "intact" : verdict));
}

/** Annotations on page 1 as qpdf reads them. */
function annotsOnFirstPage(path: string): number {
  type Objects = Record<string, { value?: Record<string, unknown> | unknown[] }>;
  const json = JSON.parse(runTool("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", path]).stdout) as { pages: { object: string }[]; qpdf: [unknown, Objects] };
  const objects = json.qpdf[1];
  const page = objects[`obj:${json.pages[0].object}`].value as Record<string, unknown>;
  const annots = page["/Annots"];
  const list = typeof annots === "string" ? objects[`obj:${annots}`].value : annots;
  return Array.isArray(list) ? list.length : 0;
}

beforeAll(() => {
  requireTools("qpdf", "pdfsig", "mutool", "cmp");
  registerItemsWriter((plain, list, mode) => writeItems(plain, list, "Tester", { fonts, asUpdate: mode?.asUpdate }));
});
afterAll(() => registerItemsWriter(null));

const fresh = () => signedPdf((data) => opensslCms(makeIdentity("rsa:2048", "Keep Signer"), data)).bytes;

/** Signed by us after the file was packed, so the signature holds over object streams. */
async function signedAfterPacking(): Promise<Uint8Array> {
  const id = await loadDigitalId(new Uint8Array(readFileSync(join(corpusDir, "nsp-certificate.p12"))), "");
  const input = await packedIntoObjectStreams(new Uint8Array(readFileSync(join(corpusDir, "pdfjs-tracemonkey.pdf"))));
  return signPdf(input, { id, page: 0, fontBytes: (await fonts()).regular });
}

const cases: [string, () => Uint8Array | Promise<Uint8Array>][] = [
  ["a freshly signed file", fresh],
  ["a file signed over object streams", signedAfterPacking],
  // The rewrite breaks this signature; what matters is that the save still keeps the bytes.
  ["a signed file whose signature dictionary sits in an object stream", () => packedIntoObjectStreams(fresh())],
  ...signed.filter((m) => !m.features?.includes("encrypted")).map((m) => [m.file, () => new Uint8Array(readFileSync(join(corpusDir, m.file)))] as [string, () => Uint8Array]),
];

describe("saving annotations into a signed file", () => {
  it.each(cases)("%s keeps its signatures", async (_, load) => {
    const input = await load();
    held = input;
    expect(await appendsItems(input, items, undefined)).toBe(true);
    const out = await bytesWithItems(record("a.pdf"), items);

    const dir = scratchDir();
    const before = join(dir, "before.pdf");
    const after = join(dir, "after.pdf");
    writeFileSync(before, input);
    writeFileSync(after, out);
    expect(out.length).toBeGreaterThan(input.length);
    expect(runTool("cmp", ["-n", String(input.length), before, after]).status).toBe(0);
    // No new complaint; a linearized input stops being linearized, which ends its hint warnings.
    expect([0, qpdfCheck(before).status]).toContain(qpdfCheck(after).status);
    expect(annotsOnFirstPage(after)).toBe(annotsOnFirstPage(before) + items.length);
    expect(pdfsig(after)).toEqual(pdfsig(before));
    expect(mutool(after)).toEqual(mutool(before));

    const was = await verifyPdfSignatures(input);
    const now = await verifyPdfSignatures(out);
    expect(now.map((r) => r.digestOk)).toEqual(was.map((r) => r.digestOk));
    expect(now.map((r) => r.signatureOk)).toEqual(was.map((r) => r.signatureOk));
    for (const [i, r] of now.entries()) {
      if (!r.byteRangeOk) continue;
      const earlier = new Set(was[i].later?.changes ?? []);
      expect(r.later?.changes).toContain("annotationsAdded");
      expect(r.later?.changes.filter((c) => !earlier.has(c) && c !== "annotationsAdded")).toEqual([]);
      // An annotation that could cover content is an overlay where the certifier forbade annotations.
      const overlay = r.later?.notAllowed.includes("annotationsAdded") ? ["overlay"] : [];
      expect(new Set(r.later?.attacks)).toEqual(new Set([...(was[i].later?.attacks ?? []), ...overlay]));
    }
  }, 60_000);

  it.each([
    ["a text correction", [{ id: "te", page: 1, created: 0, kind: "textEdit", rect: { x1: 10, y1: 10, x2: 50, y2: 20 }, text: "x", size: 10 }], fresh],
    ["no items", [], fresh],
    ["an unsigned file", items, () => new Uint8Array(readFileSync(join(corpusDir, "pdfjs-tracemonkey.pdf")))],
    ["a protected signed file", items, () => new Uint8Array(readFileSync(join(corpusDir, "qpdf-minimal-signed-restricted.pdf")))],
  ] as [string, AnnotationItem[], () => Uint8Array][])("%s is rewritten, not appended", async (_, list, load) => {
    expect(await appendsItems(load(), list, undefined)).toBe(false);
  });

  it.each([
    ["a changed note", "keep-note", { type: "contents", text: "Đã sửa" }, "annotationsChanged"],
    ["a recoloured text box", "keep-box", { type: "color", rgb: [0, 0.5, 0] }, "annotationsChanged"],
    ["a deleted note", "keep-note", { type: "delete" }, "annotationsRemoved"],
  ] as [string, string, FileAnnotationEdit, string][])("%s in a signed file is appended too", async (_, name, action, change) => {
    // The annotations are signed over by a second signature, so a later edit changes signed ones.
    const id = await loadDigitalId(new Uint8Array(readFileSync(join(corpusDir, "nsp-certificate.p12"))), "");
    const annotated = await writeItems(fresh(), items, "Tester", { fonts, asUpdate: true });
    const first = await signPdf(annotated, { id, page: 0, fontBytes: (await fonts()).regular });
    const signedBytes = first;
    const dir = scratchDir();
    const firstPath = join(dir, "first.pdf");
    writeFileSync(firstPath, first);
    // The annotation's object number as qpdf reads it.
    const objects = (JSON.parse(runTool("qpdf", ["--json", "--json-key=qpdf", firstPath]).stdout) as { qpdf: [unknown, Record<string, { value?: Record<string, unknown> }>] }).qpdf[1];
    const key = Object.keys(objects).find((k) => objects[k].value?.["/NM"] === `u:${name}`);
    const num = Number(/^obj:(\d+) 0 R$/.exec(key ?? "")?.[1]);
    expect(num).toBeGreaterThan(0);
    const out = await editFileAnnotation(first, 1, `${num}R`, action, { fonts });

    const before = join(dir, "signed.pdf");
    const after = join(dir, "after.pdf");
    writeFileSync(before, signedBytes);
    writeFileSync(after, out);
    expect(runTool("cmp", ["-n", String(first.length), firstPath, after]).status).toBe(0);
    expect(qpdfCheck(after).status).toBe(0);
    expect(annotsOnFirstPage(after)).toBe(annotsOnFirstPage(firstPath) - (action.type === "delete" ? 1 : 0));
    expect(pdfsig(after)).toEqual(pdfsig(before));
    expect(mutool(after)).toEqual(mutool(before));
    const results = await verifyPdfSignatures(out);
    expect(results.map((r) => [r.digestOk, r.signatureOk])).toEqual([[true, true], [true, true]]);
    expect(results[1].later?.changes).toEqual([change]);
    expect(results[1].later?.attacks).toEqual([]);
  }, 60_000);
  it("finds a signature that only the form's objects show", async () => {
    // Packed into object streams, "/ByteRange" is compressed away: grep finds it in neither file's
    // bytes, qpdf finds a signed field in the form; an unsigned file packed the same way is not signed.
    const dir = scratchDir();
    const hidden = join(dir, "hidden.pdf");
    const plain = join(dir, "plain.pdf");
    writeFileSync(hidden, await packedIntoObjectStreams(fresh()));
    writeFileSync(plain, await packedIntoObjectStreams(new Uint8Array(readFileSync(join(corpusDir, "pdfjs-tracemonkey.pdf")))));
    for (const path of [hidden, plain]) expect(runTool("grep", ["-c", "-a", "ByteRange", path]).stdout.trim()).toBe("0");
    const signedFields = (path: string) =>
      (JSON.parse(runTool("qpdf", ["--json", "--json-key=acroform", path]).stdout) as { acroform: { fields: { fieldtype: string; value: unknown }[] } }).acroform.fields.filter(
        (f) => f.fieldtype === "/Sig" && f.value !== null,
      ).length;
    expect(signedFields(hidden)).toBeGreaterThan(0);
    expect(signedFields(plain)).toBe(0);
    expect(await appendsItems(new Uint8Array(readFileSync(hidden)), items, undefined)).toBe(true);
    expect(await appendsItems(new Uint8Array(readFileSync(plain)), items, undefined)).toBe(false);
  });
});
