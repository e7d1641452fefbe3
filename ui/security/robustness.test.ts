// Malformed encryption dictionaries, truncated and damaged files: every outcome
// is either bytes or a SecurityError with a known code, never a crash or hang.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { qpdf, requireTools, scratchDir } from "../testing/externalPdfTools";
import { decryptDocument, inspectSecurity, runTransformSecurely, SecurityError } from "./pdfSecurity";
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
