// Malformed encryption dictionaries, truncated and damaged files: every outcome
// is either bytes or a SecurityError with a known code, never a crash or hang.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { constants as zlibConstants, deflateRawSync, deflateSync } from "node:zlib";
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { qpdf, requireTools, scratchDir } from "../testing/externalPdfTools";
import { decryptDocument, inspectSecurity, runTransformSecurely, SecurityError } from "./pdfSecurity";
import { computeFileKey, computeUserCheck, readSecurityParameters } from "./securityHandler";
import { PdfDict } from "../document/pdf/pdfObjects";
import { PdfLexer } from "../document/pdf/pdfSyntax";
import { corpusDir } from "../testing/corpus";

const CODES = ["ENCRYPTED", "PASSWORD", "UNSUPPORTED_SECURITY", "OWNER_PASSWORD", "NO_PASSWORD", "DAMAGED"];
const SEED = 20240611;

/** Runs every read operation; fails the property on anything but a result or a known code. */
async function outcomes(bytes: Uint8Array, password: string): Promise<string[]> {
  const results: string[] = [];
  const attempts: (() => Promise<unknown>)[] = [
    () => decryptDocument(bytes, password),
    () => inspectSecurity(bytes, password),
    () => runTransformSecurely(bytes, password, (b) => b),
  ];
  for (const attempt of attempts) {
    try {
      const r = await attempt();
      results.push(r === null ? "plain" : "ok");
    } catch (e) {
      if (!(e instanceof SecurityError) || !CODES.includes(e.message)) throw e;
      results.push(e.code);
    }
  }
  return results;
}

const hexOf = (b: Uint8Array) => `<${Buffer.from(b).toString("hex")}>`;
const junk = fc.constantFrom("null", "(x)", "/Name", "[1 2]", "<<>>", "1.5", "-7", "99 0 R", "true");
const intOrJunk = (min: number, max: number) => fc.oneof(fc.integer({ min, max }).map(String), junk);
const bytesText = fc.oneof(fc.uint8Array({ maxLength: 140 }).map(hexOf), junk);
const filterName = fc.constantFrom("/StdCF", "/Identity", "/Missing", "5", "/None");
const cryptFilters = fc
  .tuple(fc.constantFrom("/AESV2", "/AESV3", "/V2", "/None", "/Foo", "5"), fc.integer({ min: 0, max: 300 }))
  .map(([cfm, length]) => `<< /StdCF << /CFM ${cfm} /Length ${length} >> >>`);

const encryptDictionary = fc
  .record(
    {
      Filter: fc.constantFrom("/Standard", "/Adobe.PubSec", "/Foo", "(Standard)", "7"),
      V: intOrJunk(-2, 8),
      R: intOrJunk(-2, 9),
      Length: intOrJunk(-8, 600),
      O: bytesText,
      U: bytesText,
      OE: bytesText,
      UE: bytesText,
      Perms: bytesText,
      P: fc.oneof(fc.integer({ min: -(2 ** 33), max: 2 ** 33 }).map(String), junk),
      CF: fc.oneof(cryptFilters, junk),
      StmF: filterName,
      StrF: filterName,
      EFF: filterName,
      EncryptMetadata: fc.constantFrom("true", "false", "1"),
    },
    { requiredKeys: ["Filter"] },
  )
  .map((entries) => `<<${Object.entries(entries).map(([k, v]) => ` /${k} ${v}`).join("")} >>`);

/** A small file whose trailer points at the given encryption dictionary. */
function fileWith(encrypt: string, id: string): Uint8Array {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
    "<< /Length 40 >>\nstream\n0123456789abcdef0123456789abcdef01234567\nendstream",
    "<< /Title (A title) /Producer <00112233445566778899aabbccddeeff0011> >>",
    encrypt,
  ];
  let text = "%PDF-1.7\n";
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f\r\n`;
  for (const at of offsets) text += `${String(at).padStart(10, "0")} 00000 n\r\n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [${id} ${id}] >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(text, "latin1"));
}

let samples: { bytes: Uint8Array; password: string }[] = [];

beforeAll(() => {
  requireTools("qpdf");
  const dir = scratchDir();
  const source = `${corpusDir}/pdfbox-AcroFormsBasicFields.pdf`;
  const make = (name: string, args: string[]) => {
    const path = join(dir, name);
    qpdf(["--allow-weak-crypto", ...args, "--", source, path]);
    return { bytes: new Uint8Array(readFileSync(path)), password: "u" };
  };
  samples = [
    make("r2.pdf", ["--object-streams=disable", "--encrypt", "u", "o", "40"]),
    make("r4.pdf", ["--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y"]),
    make("r6.pdf", ["--object-streams=generate", "--encrypt", "u", "o", "256"]),
  ];
});

describe("robustness", { timeout: 300_000 }, () => {
  it("malformed encryption dictionaries give a result or a code, never DAMAGED for a sound file", async () => {
    await fc.assert(
      fc.asyncProperty(encryptDictionary, fc.uint8Array({ maxLength: 20 }), fc.constantFrom("", "u", "o", "pässwört"), async (dict, id, password) => {
        const results = await outcomes(fileWith(dict, hexOf(id)), password);
        expect(results).not.toContain("DAMAGED");
      }),
      { seed: SEED, numRuns: 300 },
    );
  });

  it("truncated files give a result or a code", async () => {
    await fc.assert(
      fc.asyncProperty(fc.nat({ max: 2 }), fc.double({ min: 0, max: 1, noNaN: true }), async (which, cut) => {
        const { bytes, password } = samples[which];
        await outcomes(bytes.subarray(0, Math.floor(bytes.length * cut)), password);
      }),
      { seed: SEED, numRuns: 60 },
    );
  });

  it("files with damaged bytes give a result or a code", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.nat({ max: 2 }),
        fc.array(fc.tuple(fc.double({ min: 0, max: 1, noNaN: true }), fc.integer({ min: 0, max: 255 })), { minLength: 1, maxLength: 12 }),
        async (which, damage) => {
          const { bytes, password } = samples[which];
          const copy = bytes.slice();
          for (const [where, value] of damage) copy[Math.floor(where * (copy.length - 1))] = value;
          await outcomes(copy, password);
        },
      ),
      { seed: SEED, numRuns: 60 },
    );
  });

  it("arbitrary bytes around an /Encrypt marker give a result or a code", async () => {
    await fc.assert(
      fc.asyncProperty(fc.uint8Array({ maxLength: 600 }), fc.uint8Array({ maxLength: 600 }), async (before, after) => {
        const bytes = new Uint8Array([...before, ...Buffer.from("trailer << /Encrypt 1 0 R /Root 1 0 R >> 1 0 obj << /Filter /Standard"), ...after]);
        await outcomes(bytes, "");
      }),
      { seed: SEED, numRuns: 200 },
    );
  });
});

/**
 * Flate twice over `gib` GiB of zeros, in a few KB: the inner stream repeats one fully flushed
 * segment of 1 MiB of zeros (each segment stands alone), the outer one squeezes the repetition.
 */
function flateBomb(gib: number): Buffer {
  const segment = deflateRawSync(Buffer.alloc(1 << 20), { finishFlush: zlibConstants.Z_FULL_FLUSH });
  const inner = Buffer.concat([Buffer.from([0x78, 0x9c]), ...Array<Buffer>(gib * 1024).fill(segment), Buffer.from([0x03, 0x00])]);
  return deflateSync(inner, { level: 9 });
}

/** An encrypted file that opens with the empty password and encrypts nothing (/Identity filters). */
function identityEncryptDict(id: Buffer): string {
  const O = "<" + "ab".repeat(32) + ">";
  const base = `<< /Filter /Standard /V 4 /R 4 /StmF /Identity /StrF /Identity /P -4 /O ${O} /U <00>`;
  const params = readSecurityParameters(new PdfLexer(Buffer.from(base + " >>")).readValue() as PdfDict, id);
  const check = computeUserCheck(params, computeFileKey(params, new Uint8Array(0)));
  const U = Buffer.concat([Buffer.from(check), Buffer.alloc(32 - check.length)]);
  return `${base.replace("/U <00>", `/U <${U.toString("hex")}>`)} >>`;
}

/** The given objects, then cross-reference stream `xrefNum` built from their offsets; nothing else. */
function fileWithXrefStream(objects: [number, string | Buffer][], xrefNum: number, xref: (offsets: Map<number, number>) => { dict: string; data: Buffer }): Uint8Array {
  const parts: Buffer[] = [];
  let length = 0;
  const add = (b: Buffer) => {
    parts.push(b);
    length += b.length;
  };
  add(Buffer.from("%PDF-1.7\n"));
  const offsets = new Map<number, number>();
  for (const [num, body] of objects) {
    offsets.set(num, length);
    add(Buffer.concat([Buffer.from(`${num} 0 obj\n`), Buffer.from(body as string, "latin1"), Buffer.from("\nendobj\n")]));
  }
  offsets.set(xrefNum, length);
  const { dict, data } = xref(offsets);
  add(Buffer.from(`${xrefNum} 0 obj\n`));
  add(stream(dict, data));
  add(Buffer.from(`\nendobj\nstartxref\n${offsets.get(xrefNum)}\n%%EOF\n`));
  return new Uint8Array(Buffer.concat(parts));
}

function stream(dict: string, data: Buffer): Buffer {
  return Buffer.concat([Buffer.from(`${dict.replace(/>>$/, `/Length ${data.length} >>`)}\nstream\n`), data, Buffer.from("\nendstream")]);
}

describe("inflate budget", { timeout: 120_000 }, () => {
  const bomb = flateBomb(4);
  const id = Buffer.from("0123456789abcdef");
  const trailerKeys = `/Size 5 /W [1 4 2] /Root 2 0 R /Encrypt 3 0 R /ID [<${id.toString("hex")}> <${id.toString("hex")}>]`;
  const doubleFlate = "/Filter [/FlateDecode /FlateDecode]";
  const row = (type: number, field: number, index: number) => Buffer.from([type, field >>> 24, (field >>> 16) & 0xff, (field >>> 8) & 0xff, field & 0xff, 0, index]);
  const rows = (at: Map<number, number>, compressed: boolean) =>
    Buffer.concat([row(0, 0, 0), row(1, at.get(1)!, 0), compressed ? row(2, 1, 0) : row(1, at.get(2)!, 0), row(1, at.get(3)!, 0), row(1, at.get(4)!, 0)]);

  const cases = [
    {
      // The catalog, object 2, sits in object stream 1, which inflates to 4 GiB; the password check passes first.
      name: "object stream",
      file: fileWithXrefStream(
        [
          [1, stream(`<< /Type /ObjStm /N 1 /First 4 ${doubleFlate} >>`, bomb)],
          [3, identityEncryptDict(id)],
        ],
        4,
        (at) => ({ dict: `<< /Type /XRef ${trailerKeys} >>`, data: rows(at, true) }),
      ),
    },
    {
      name: "cross-reference stream",
      file: fileWithXrefStream(
        [
          [1, "<< /Type /Pages /Kids [] /Count 0 >>"],
          [2, "<< /Type /Catalog /Pages 1 0 R >>"],
          [3, identityEncryptDict(id)],
        ],
        4,
        () => ({ dict: `<< /Type /XRef ${trailerKeys} ${doubleFlate} >>`, data: bomb }),
      ),
    },
  ];

  it.each(cases)("a few KB of $name that inflate to gigabytes stop with DAMAGED, the memory untouched", async ({ file }) => {
    expect(file.length).toBeLessThan(16 * 1024);
    const peakBefore = process.resourceUsage().maxRSS;
    await expect(decryptDocument(file, "")).rejects.toThrow(new SecurityError("DAMAGED"));
    const grownKiB = process.resourceUsage().maxRSS - peakBefore;
    expect(grownKiB).toBeLessThan(1024 * 1024);
  });
});
