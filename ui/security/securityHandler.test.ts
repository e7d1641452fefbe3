// Known answers for the primitives and the small rules of the handler.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { aesDecryptNoPadding, aesEncryptNoPadding, md5, rc4 } from "./ciphers";
import { qpdf, qpdfCheck, requireTools, scratchDir, writeScratch } from "../testing/externalPdfTools";
import { legacyPasswordBytes, modernPasswordBytes, saslPrep } from "./passwordBytes";
import { inspectSecurity, isEncrypted, removeSecurity, runTransformSecurely } from "./pdfSecurity";
import { decryptData, permissionsFromP, permissionsToP } from "./securityHandler";
import { corpusDir } from "../testing/corpus";

const hex = (s: string) => Uint8Array.from(Buffer.from(s.replace(/\s/g, ""), "hex"));
const toHex = (b: Uint8Array) => Buffer.from(b).toString("hex");
const ascii = (s: string) => new TextEncoder().encode(s);

describe("primitives", () => {
  it.each([
    ["", "d41d8cd98f00b204e9800998ecf8427e"],
    ["a", "0cc175b9c0f1b6a831c399e269772661"],
    ["abc", "900150983cd24fb0d6963f7d28e17f72"],
    ["message digest", "f96b697d7cb7938d525a2f31aaf161d0"],
    ["abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"],
    ["ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"],
    ["1234567890".repeat(8), "57edf4a22be3c955ac49da2e2107b67a"],
  ])("MD5(%j) per RFC 1321", (input, digest) => {
    expect(toHex(md5(ascii(input)))).toBe(digest);
  });

  it.each([
    ["0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8 6982944f18fc82d589c403a47a0d0919"],
    ["0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae 1cfcf62b03eddb641d77dfcf7f8d8c93"],
    ["0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97 5248c4959014126a6e8a84f11d1a9e1c"],
  ])("RC4 keystream of key %s at offset %i per RFC 6229", (key, offset, stream) => {
    const out = rc4(hex(key), new Uint8Array(offset + 32));
    expect(toHex(out.subarray(offset))).toBe(stream.replace(" ", ""));
    expect(toHex(rc4(hex(key), out))).toBe("00".repeat(offset + 32));
  });

  it.each([
    ["000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"],
    ["000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"],
  ])("AES without padding per FIPS-197 (key %s)", (key, cipher) => {
    const plain = hex("00112233445566778899aabbccddeeff");
    const once = aesEncryptNoPadding(hex(key), plain);
    expect(toHex(once)).toBe(cipher);
    expect(once.length).toBe(16);
    expect(toHex(aesDecryptNoPadding(hex(key), once))).toBe(toHex(plain));
  });

  it("an AES string shorter than 32 bytes decrypts to nothing; bad padding is tolerated", () => {
    expect(decryptData("aes128", new Uint8Array(16), new Uint8Array(31)).length).toBe(0);
    const key = new Uint8Array(16);
    const body = aesEncryptNoPadding(key, Uint8Array.from({ length: 32 }, (_, i) => (i === 31 ? 0x40 : i)));
    expect(decryptData("aes128", key, Uint8Array.from([...new Uint8Array(16), ...body])).length).toBe(32);
  });
});

describe("passwords", () => {
  it.each([
    ["I\u00adX", "IX"], // soft hyphen mapped to nothing
    ["user", "user"],
    ["USER", "USER"],
    ["\u00aa", "a"],
    ["\u2168", "IX"],
    ["a\u00a0b", "a b"], // non-ASCII space
    ["S\u00aaSL\u00adprep", "SaSLprep"],
    ["\u0007", undefined], // control character
    ["\u0627\u0031", undefined], // right-to-left text must start and end right-to-left
  ])("SASLprep(%j) = %j (RFC 4013)", (input, output) => {
    expect(saslPrep(input)).toBe(output);
  });

  it("revisions 2 to 4 take the low byte of each code unit; 5 and 6 UTF-8 cut to 127 bytes", () => {
    expect(toHex(legacyPasswordBytes("p\u00e4\u20ac"))).toBe("70e4ac");
    expect(toHex(modernPasswordBytes("p\u00e4ss"))).toBe("70c3a47373");
    expect(modernPasswordBytes("\u00e4".repeat(100)).length).toBe(127);
  });
});

describe("permissions", () => {
  it.each([
    [{ print: true, copy: true, modify: true, annotate: true }, -4],
    [{ print: false, copy: false, modify: false, annotate: false }, -3392],
    [{ print: true, copy: false, modify: false, annotate: true }, -1052],
  ])("%o is P %i and back", (permissions, P) => {
    expect(permissionsToP(permissions)).toBe(P);
    expect(permissionsFromP(P)).toEqual(permissions);
  });
});

describe("the fast check", () => {
  it.each([
    ["trailer << /Encrypt 12 0 R >>", true],
    ["trailer << /Encrypt\n12 0 R >>", true],
    ["trailer << /Encrypt12 0 R >>", true],
    ["trailer << /Encrypt<< /Filter /Standard >> >>", false],
    ["<< /EncryptMetadata false >>", false],
    ["no marker at all", false],
  ])("%j → %s", (text, expected) => {
    expect(isEncrypted(ascii(text))).toBe(expected);
  });
});

describe("tampered permissions", { timeout: 60_000 }, () => {
  it("a /P that /Perms does not confirm is reported untrusted and grants nothing", async () => {
    requireTools("qpdf");
    const dir = scratchDir();
    const source = join(dir, "restricted.pdf");
    qpdf(["--object-streams=disable", "--encrypt", "u", "o", "256", "--modify=none", "--annotate=n", "--extract=n", "--", `${corpusDir}/pdfjs-tracemonkey.pdf`, source]);
    const text = Buffer.from(readFileSync(source)).toString("latin1");
    const P = /\/P (-?\d+)/.exec(text)![1];
    // Same length, so every offset stays right: "-0004" reads as -4, everything granted.
    const forged = "-" + "4".padStart(P.length - 1, "0");
    const tampered = new Uint8Array(Buffer.from(text.replace(`/P ${P}`, `/P ${forged}`), "latin1"));
    expect(qpdfCheck(writeScratch(dir, "tampered.pdf", tampered), "u").stderr).toMatch(/Perms/);

    const status = await inspectSecurity(tampered, "u");
    expect(status.permissions).toEqual({ print: true, copy: true, modify: true, annotate: true });
    expect(status).toMatchObject({ permissionsTrusted: false, owner: false, ownerPasswordUsed: false });
    await expect(runTransformSecurely(tampered, "u", (b) => b)).rejects.toThrow("ENCRYPTED");
    await expect(removeSecurity(tampered, "u")).rejects.toThrow("OWNER_PASSWORD");
    expect((await inspectSecurity(tampered, "o")).owner).toBe(true);
    expect((await inspectSecurity(readFileSync(source), "u")).permissionsTrusted).toBe(true);
  });
});
