// Writing security, judged by qpdf and poppler: fresh AES-256 protection, removal,
// and edits of encrypted documents that must keep their key, R, P and /ID.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { infoOf, qpdf, qpdfCheck, qpdfRequiresPassword, requireTools, scratchDir, showEncryption, textOf, writeScratch } from "../testing/externalPdfTools";
import {
  decryptDocument,
  encryptAgain,
  inspectSecurity,
  permissionsToP,
  rawBytesEdit,
  removeSecurity,
  runTransformSecurely,
  setSecurity,
  setSecurityEdit,
} from "./pdfSecurity";
import { computeFileKey, computeUserCheck, readSecurityParameters, type CipherContext } from "./securityHandler";
import { legacyPasswordBytes } from "./passwordBytes";
import { PdfString } from "../document/pdf/pdfObjects";
import { corpusDir } from "../testing/corpus";

const CORPUS = corpusDir;
const TRACEMONKEY = `${CORPUS}/pdfjs-tracemonkey.pdf`;
const PRINT_AND_ANNOTATE = { print: true, copy: false, modify: false, annotate: true };

let dir = "";
beforeAll(() => {
  requireTools("qpdf", "pdftotext", "pdfinfo");
  dir = scratchDir();
});

function encryptWithQpdf(name: string, args: string[], source = TRACEMONKEY): string {
  const path = join(dir, name);
  qpdf(["--allow-weak-crypto", "--object-streams=generate", "--encrypt", ...args, "--", source, path]);
  return path;
}

function trailerOf(path: string, password: string): string {
  return qpdf([`--password=${password}`, "--show-object=trailer", path]).stdout;
}

/**
 * qpdf's encryption of tracemonkey, keyed as if the file had no /ID. Neither qpdf nor mutool
 * writes an encrypted file without one (an empty first element is replaced), and removing it
 * from their output changes the key; so the key is derived again from no /ID, the objects are
 * encrypted with it under an empty /ID, and that /ID is blanked out of the trailer. qpdf and
 * poppler then confirm that the file opens with "u" and reads as the original.
 */
async function encryptedWithoutId(name: string, args: string[]): Promise<string> {
  const source = encryptWithQpdf(`${name}-qpdf.pdf`, args);
  const plain = join(dir, `${name}-plain.pdf`);
  qpdf(["--password=u", "--decrypt", source, plain]);
  const { encryptDict } = (await decryptDocument(readFileSync(source), "u"))!;
  const none = new Uint8Array(0);
  const fileKey = computeFileKey(readSecurityParameters(encryptDict, none), legacyPasswordBytes("u"));
  const userCheck = computeUserCheck(readSecurityParameters(encryptDict, none), fileKey);
  const U = new Uint8Array(32);
  U.set(userCheck);
  const rekeyed = encryptDict.with("U", new PdfString(U, true));
  const context: CipherContext = { params: readSecurityParameters(rekeyed, none), fileKey };
  const emptyId = new PdfString(none, true);
  const bytes = Buffer.from(await encryptAgain(readFileSync(plain), context, rekeyed, [emptyId, emptyId]));
  const trailerAt = bytes.lastIndexOf("trailer");
  const id = /\/ID ?\[<> ?<>\]/.exec(bytes.toString("latin1", trailerAt))!;
  bytes.fill(0x20, trailerAt + id.index, trailerAt + id.index + id[0].length);
  const path = writeScratch(dir, `${name}.pdf`, bytes);
  expect(trailerOf(path, "u")).not.toContain("/ID");
  // qpdf opens it, warning only that an encrypted file should have an /ID.
  const check = qpdfCheck(path, "u");
  expect(check.status).toBe(3);
  expect(check.stderr.trim().split("\n")).toEqual([expect.stringMatching(/invalid \/ID in trailer dictionary$/), "qpdf: operation succeeded with warnings"]);
  expect(textOf(path, "u")).toBe(textOf(TRACEMONKEY));
  return path;
}

function trailerId(path: string, password: string): string {
  const trailer = qpdf([`--password=${password}`, "--show-object=trailer", path]).stdout;
  const m = /\/ID \[ *(<[0-9a-f]*>) *(<[0-9a-f]*>) *\]/i.exec(trailer);
  if (!m) throw new Error(`no /ID in ${trailer}`);
  return `${m[1]} ${m[2]}`.toLowerCase();
}

/** An independent byte-level edit: an incremental update with a new /Info (and `newId` as its /ID, if given). */
function appendNewTitle(plain: Uint8Array, title: string, newId?: string): Uint8Array {
  const text = Buffer.from(plain).toString("latin1");
  const size = Number([...text.matchAll(/\/Size (\d+)/g)].at(-1)![1]);
  const root = [...text.matchAll(/\/Root (\d+ \d+ R)/g)].at(-1)![1];
  const id = newId ?? [...text.matchAll(/\/ID ?(\[[^\]]*\])/g)].at(-1)?.[1] ?? "";
  const startxref = Number([...text.matchAll(/startxref\s+(\d+)/g)].at(-1)![1]);
  const object = `\n${size} 0 obj\n<</Title (${title})/Producer (edit test)>>\nendobj\n`;
  const offset = plain.length + 1;
  const tail = `xref\n${size} 1\n${String(offset).padStart(10, "0")} 00000 n\r\ntrailer\n<</Size ${size + 1}/Root ${root}/Info ${size} 0 R/Prev ${startxref}${id ? `/ID ${id}` : ""}>>\nstartxref\n${plain.length + object.length}\n%%EOF\n`;
  return new Uint8Array(Buffer.concat([Buffer.from(plain), Buffer.from(object + tail, "latin1")]));
}

describe("fresh AES-256 protection", { timeout: 120_000 }, () => {
  it("u1/o1 with print and annotate gives R 6, P -1052, AESv3, with each password in its role", async () => {
    const original = readFileSync(TRACEMONKEY);
    const protectedBytes = await setSecurity(original, { userPassword: "u1", ownerPassword: "o1", permissions: PRINT_AND_ANNOTATE }, "");
    const path = writeScratch(dir, "protected.pdf", protectedBytes);

    const asUser = showEncryption(path, "u1");
    expect(asUser).toMatchObject({
      R: "6",
      P: "-1052",
      "User password": "u1",
      "stream encryption method": "AESv3",
      "string encryption method": "AESv3",
      "file encryption method": "AESv3",
    });
    expect(qpdf(["--password=u1", "--show-encryption", path]).stdout).toContain("Supplied password is user password");
    expect(qpdf(["--password=o1", "--show-encryption", path]).stdout).toContain("Supplied password is owner password");
    expect(qpdfRequiresPassword(path)).toBe(0);
    expect(qpdfCheck(path, "u1").status).toBe(0);
    expect(runPdftotextWith(path, "u1")).toBe(textOf(TRACEMONKEY));
    expect(permissionsToP(PRINT_AND_ANNOTATE)).toBe(-1052);

    const status = await inspectSecurity(protectedBytes, "u1");
    expect(status).toMatchObject({ encrypted: true, method: "AES 256-bit", owner: false, openWithoutPassword: false, permissionsTrusted: true, weak: false });
    expect(status.permissions).toEqual(PRINT_AND_ANNOTATE);
    expect((await inspectSecurity(protectedBytes, "o1")).ownerPasswordUsed).toBe(true);
  });

  it("an open password alone grants everything and is also the owner password", async () => {
    const path = writeScratch(dir, "open-only.pdf", await setSecurity(readFileSync(TRACEMONKEY), { userPassword: "only" }, ""));
    expect(showEncryption(path, "only").P).toBe("-4");
    const shown = qpdf(["--password=only", "--show-encryption", path]).stdout;
    expect(shown).toContain("Supplied password is owner password");
    expect(shown).toContain("Supplied password is user password");
  });

  it("a permissions password alone opens without a password", async () => {
    const bytes = await setSecurity(readFileSync(TRACEMONKEY), { ownerPassword: "boss", permissions: PRINT_AND_ANNOTATE }, "");
    const path = writeScratch(dir, "owner-only.pdf", bytes);
    expect(qpdfRequiresPassword(path)).toBe(3);
    expect(await inspectSecurity(bytes)).toMatchObject({ owner: false, openWithoutPassword: true });
    expect(await inspectSecurity(bytes, "boss")).toMatchObject({ owner: true, ownerPasswordUsed: true });
  });

  it("refuses to protect without any password", async () => {
    await expect(setSecurity(readFileSync(TRACEMONKEY), { permissions: PRINT_AND_ANNOTATE }, "")).rejects.toThrow("NO_PASSWORD");
  });

  it("changing the protection of a restricted file needs its owner password", async () => {
    const restricted = readFileSync(encryptWithQpdf("restricted-r6.pdf", ["u", "o", "256", "--modify=none", "--annotate=n"]));
    await expect(setSecurity(restricted, { userPassword: "new" }, "u")).rejects.toThrow("OWNER_PASSWORD");
    await expect(removeSecurity(restricted, "u")).rejects.toThrow("OWNER_PASSWORD");
    const reprotected = writeScratch(dir, "reprotected.pdf", await setSecurity(restricted, { userPassword: "new" }, "o"));
    expect(showEncryption(reprotected, "new").R).toBe("6");
    const removed = writeScratch(dir, "removed.pdf", await removeSecurity(restricted, "o"));
    expect(qpdfRequiresPassword(removed)).toBe(2);
    expect(qpdfCheck(removed).status).toBe(0);
  });
});

function runPdftotextWith(path: string, password: string): string {
  const plain = join(dir, `${path.split("/").at(-1)}.plain.pdf`);
  qpdf([`--password=${password}`, "--decrypt", path, plain]);
  return textOf(plain);
}

describe("editing encrypted documents", { timeout: 120_000 }, () => {
  const editCases = [
    { name: "R4 AES-128", args: ["u", "o", "128", "--use-aes=y", "--print=none"], R: "4", method: "AES 128-bit", weak: false },
    // Re-encrypting RC4 keeps RC4 (the same key); the weak flag lets saving offer AES-256.
    { name: "R3 RC4-128", args: ["u", "o", "128", "--use-aes=n", "--print=none"], R: "3", method: "RC4 128-bit", weak: true },
  ];

  it.each(editCases)("an edit of an $name file keeps R, P, /ID and the method", async ({ name, args, R, method, weak }) => {
    const source = encryptWithQpdf(`edit-${R}.pdf`, args);
    const before = showEncryption(source, "u");
    const bytes = readFileSync(source);
    expect((await inspectSecurity(bytes, "u")).weak).toBe(weak);

    const edited = await runTransformSecurely(bytes, "u", (plain) => appendNewTitle(plain, `Edited ${name}`));
    const path = writeScratch(dir, `edited-${R}.pdf`, edited);
    const after = showEncryption(path, "u");
    expect(after.R).toBe(R);
    expect(after.P).toBe(before.P);
    expect(after["stream encryption method"]).toBe(R === "4" ? "AESv2" : undefined); // qpdf names methods from V 4 on
    expect(await inspectSecurity(edited, "u")).toMatchObject({ method, weak });
    expect(trailerId(path, "u")).toBe(trailerId(source, "u"));
    expect(qpdfCheck(path, "u").status).toBe(0);
    expect(infoOf(path, "u").Title).toBe(`Edited ${name}`);
    expect(runPdftotextWith(path, "u")).toBe(textOf(TRACEMONKEY));
  });

  const withoutIdCases = [
    { R: "2", args: ["u", "o", "40"] },
    { R: "3", args: ["u", "o", "128", "--use-aes=n"] },
    { R: "4", args: ["u", "o", "128", "--use-aes=y"] },
  ];

  it.each(withoutIdCases)("an edit of an R$R file without /ID opens with the same password", async ({ R, args }) => {
    const source = await encryptedWithoutId(`no-id-${R}`, args);
    expect(showEncryption(source, "u").R).toBe(R);

    // The edit's own trailer brings an /ID the key was never derived from.
    const edited = await runTransformSecurely(readFileSync(source), "u", (plain) => appendNewTitle(plain, `No ID R${R}`, "[<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]"));
    const path = writeScratch(dir, `no-id-${R}-edited.pdf`, edited);
    // An /ID of empty strings: the key's own, and no warning for a missing /ID.
    expect(qpdfCheck(path, "u").status).toBe(0);
    expect(trailerOf(path, "u")).toMatch(/\/ID \[ \(\) \(\) \]/);
    expect(infoOf(path, "u").Title).toBe(`No ID R${R}`);
    expect(textOf(path, "u")).toBe(textOf(source, "u"));
    expect(textOf(path, "u")).toBe(textOf(TRACEMONKEY));
  });

  it("refuses with ENCRYPTED what it cannot open or may not change", async () => {
    const restricted = readFileSync(encryptWithQpdf("no-changes.pdf", ["u", "o", "128", "--use-aes=y", "--modify=none", "--annotate=n"]));
    const identity = (b: Uint8Array) => b;
    await expect(runTransformSecurely(restricted, "u", identity)).rejects.toThrow("ENCRYPTED");
    await expect(runTransformSecurely(restricted, "wrong", identity)).rejects.toThrow("ENCRYPTED");
    await expect(runTransformSecurely(readFileSync(`${CORPUS}/pdfbox-AESkeylength128.pdf`), "", identity)).rejects.toThrow("ENCRYPTED");
    expect(qpdfRequiresPassword(writeScratch(dir, "by-owner.pdf", await runTransformSecurely(restricted, "o", identity)))).toBe(0);
  });

  it("passes raw-bytes edits and already encrypted results through untouched", async () => {
    const bytes = readFileSync(encryptWithQpdf("raw.pdf", ["u", "o", "256"]));
    const seen: Uint8Array[] = [];
    const marker = new Uint8Array([1, 2, 3]);
    const out = await runTransformSecurely(bytes, "u", rawBytesEdit((b) => (seen.push(b), marker)));
    expect(seen[0]).toBe(bytes);
    expect(out).toBe(marker);
    const reprotect = setSecurityEdit({ userPassword: "x" }, "u");
    expect(reprotect.nivraRawBytesEdit).toBe(true);
    const other = await setSecurity(readFileSync(TRACEMONKEY), { userPassword: "other" }, "");
    expect(await runTransformSecurely(bytes, "u", () => other)).toBe(other);
  });

  it("plain documents are transformed as they are", async () => {
    const plain = readFileSync(TRACEMONKEY);
    const out = await runTransformSecurely(plain, undefined, (b) => appendNewTitle(b, "Plain edit"));
    expect(Buffer.from(out.subarray(0, plain.length)).equals(plain)).toBe(true);
    expect(await inspectSecurity(plain)).toMatchObject({ encrypted: false, owner: true, openWithoutPassword: true });
  });

  it("keeps a signature's /Contents byte for byte through decryption and encryption", async () => {
    const signed = readFileSync(`${CORPUS}/qpdf-minimal-signed-restricted.pdf`);
    const contentsOf = (bytes: Uint8Array) =>
      [...Buffer.from(bytes).toString("latin1").matchAll(/\/Contents\s*<([0-9A-Fa-f\s]{200,})>/g)].map((m) => m[1].replace(/\s/g, "").toLowerCase());
    const original = contentsOf(signed);
    expect(original.length).toBe(1);
    const opened = (await decryptDocument(signed, ""))!;
    expect(contentsOf(opened.bytes)).toEqual(original);
    const again = await encryptAgain(opened.bytes, opened.context, opened.encryptDict, opened.id);
    expect(contentsOf(again)).toEqual(original);
    const path = writeScratch(dir, "signed-again.pdf", again);
    expect(qpdfCheck(path, "").status).toBe(0);
    expect(textOf(path)).toBe(textOf(`${CORPUS}/qpdf-minimal-signed-restricted.pdf`));
  });
});
