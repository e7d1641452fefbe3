// Every kind of Standard-handler file × every password role, judged by qpdf and
// poppler: our plain bytes must read exactly like qpdf's own decryption.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import {
  attachmentsOf,
  formFieldsOf,
  infoOf,
  metadataOf,
  qpdf,
  qpdfCheck,
  qpdfRequiresPassword,
  requireTools,
  scratchDir,
  textOf,
  writeScratch,
} from "../testing/externalPdfTools";
import { decryptDocument, inspectSecurity } from "./pdfSecurity";
import { corpusDir } from "../testing/corpus";

const CORPUS = corpusDir;

interface Fixture {
  readonly name: string;
  /** Path of an existing file, or the qpdf arguments that make one. */
  readonly source: { path: string } | { from: string; encrypt: string[]; objectStreams: "generate" | "disable" };
  readonly user: string;
  /** null when not published. */
  readonly owner: string | null;
  readonly R: number;
  readonly forms?: boolean;
  readonly attachments?: boolean;
  /** What qpdf must be given when it does not prepare passwords as we do. */
  readonly qpdfPassword?: string;
}

const ALGORITHMS: [number, string[]][] = [
  [2, ["40"]],
  [3, ["128", "--use-aes=n"]],
  [4, ["128", "--use-aes=y"]],
  [5, ["256", "--force-R5"]],
  [6, ["256"]],
];

const generated: Fixture[] = [];
for (const [R, args] of ALGORITHMS) {
  for (const objectStreams of ["generate", "disable"] as const) {
    generated.push({
      name: `tracemonkey R${R} object streams ${objectStreams}`,
      source: { from: `${CORPUS}/pdfjs-tracemonkey.pdf`, encrypt: args, objectStreams },
      user: "u",
      owner: "o",
      R,
    });
  }
  // Form strings and an XMP stream; with object streams so strings sit inside them.
  generated.push({
    name: `form fields R${R}`,
    source: { from: `${CORPUS}/pdfbox-AcroFormsBasicFields.pdf`, encrypt: args, objectStreams: "generate" },
    user: "u",
    owner: "o",
    R,
    forms: true,
  });
  if (R >= 3) {
    generated.push({
      name: `form fields R${Math.max(R, 4)} cleartext metadata`,
      source: { from: `${CORPUS}/pdfbox-AcroFormsBasicFields.pdf`, encrypt: [...args, "--cleartext-metadata"], objectStreams: "generate" },
      user: "u",
      owner: "o",
      R: Math.max(R, 4),
      forms: true,
    });
  }
}

const corpus = (file: string, user: string, owner: string | null, R: number, qpdfPassword?: string): Fixture => ({
  name: file,
  source: { path: `${CORPUS}/${file}` },
  user,
  owner,
  R,
  qpdfPassword,
});

const corpusFiles: Fixture[] = [
  corpus("qpdf-enc-R2,V1,U=view,O=master.pdf", "view", "master", 2),
  corpus("pdfbox-PasswordSample-40bit.pdf", "user", "owner", 2),
  corpus("qpdf-enc-R3,V2,U=view,O=master.pdf", "view", "master", 3),
  corpus("pdfbox-PasswordSample-128bit.pdf", "user", "owner", 3),
  corpus("pysf-libreoffice-writer-password.pdf", "openpassword", "permissionpassword", 3),
  corpus("poppler-PasswordEncrypted.pdf", "password", "password", 4),
  corpus("qpdf-c-r4.pdf", "user2", "owner2", 4),
  corpus("qpdf-c-r5-in.pdf", "user3", "owner3", 5),
  corpus("pdfjs-issue21579.pdf", "pässwört", null, 5),
  corpus("qpdf-enc-XI-R6,V5,U=view,O=master.pdf", "view", "master", 6),
  corpus("pdfbox-PasswordSample-256bit.pdf", "user", "owner", 6),
  corpus("poppler-encrypted-256.pdf", "user-secret", "owner-secret", 6),
  // Typed with a feminine ordinal and a soft hyphen; SASLprep makes it "SaSLprep".
  corpus("pdfjs-saslprep-r6.pdf", "S\u00aaSL\u00adprep", null, 6, "SaSLprep"),
  corpus("qpdf-enc-R3,V2,O=master.pdf", "", "master", 3),
  corpus("qpdf-enc-XI-R6,V5,O=master.pdf", "", "master", 6),
  corpus("poppler-orientation.pdf", "", "foo", 3),
  corpus("qpdf-minimal-signed-restricted.pdf", "", null, 4),
  // Only the attachments are encrypted, through the /EFF crypt filter.
  { ...corpus("qpdf-enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", "attachment", "attachment", 6), attachments: true },
];

const fixtures = [...generated, ...corpusFiles];

let dir = "";
const paths = new Map<string, string>();
const references = new Map<string, string>();

function fixturePath(f: Fixture): string {
  let path = paths.get(f.name);
  if (!path) {
    if ("path" in f.source) path = f.source.path;
    else {
      path = join(dir, `${f.name.replace(/\W+/g, "-")}.pdf`);
      const { from, encrypt, objectStreams } = f.source;
      qpdf(["--allow-weak-crypto", `--object-streams=${objectStreams}`, "--encrypt", f.user, f.owner ?? "", ...encrypt, "--", from, path]);
    }
    paths.set(f.name, path);
  }
  return path;
}

/** qpdf's own decryption of the fixture, the reference our output must match. */
function referencePath(f: Fixture): string {
  let path = references.get(f.name);
  if (!path) {
    path = join(dir, `${f.name.replace(/\W+/g, "-")}.qpdf-plain.pdf`);
    qpdf([`--password=${f.qpdfPassword ?? f.user}`, "--decrypt", fixturePath(f), path]);
    references.set(f.name, path);
  }
  return path;
}

beforeAll(() => {
  requireTools("qpdf", "pdftotext", "pdfinfo");
  dir = scratchDir();
});

type Role = "user" | "owner";
const rows = fixtures.flatMap((f) =>
  (["user", "owner"] as Role[]).filter((role) => role === "user" || f.owner !== null).map((role) => ({ f, role, label: `${f.name} (${role})` })),
);

describe("decrypting", { timeout: 120_000 }, () => {
  it.each(rows)("$label reads like qpdf's decryption", async ({ f, role }) => {
    const password = role === "user" ? f.user : (f.owner as string);
    const result = await decryptDocument(readFileSync(fixturePath(f)), password);
    expect(result).not.toBeNull();
    expect(result!.context.params.R).toBe(f.R);
    // The owner is tried first, so a password that is both counts as the owner's.
    expect(result!.owner).toBe(role === "owner" || f.user === f.owner);

    const ours = writeScratch(dir, `${f.name.replace(/\W+/g, "-")}.${role}.ours.pdf`, result!.bytes);
    const check = qpdfCheck(ours);
    expect(check.stderr).toBe("");
    expect(check.status).toBe(0);
    expect(qpdfRequiresPassword(ours)).toBe(2);

    const reference = referencePath(f);
    expect(textOf(ours)).toBe(textOf(reference));
    expect(infoOf(ours)).toEqual(infoOf(reference));
    expect(metadataOf(ours)).toBe(metadataOf(reference));
    if (f.forms) expect(formFieldsOf(ours)).toEqual(formFieldsOf(reference));
    if (f.attachments) {
      const files = attachmentsOf(ours);
      expect(Object.keys(files).length).toBeGreaterThan(0);
      expect(files).toEqual(attachmentsOf(reference));
    }
  });

  it.each(fixtures)("$name refuses a wrong password with PASSWORD", async (f) => {
    await expect(decryptDocument(readFileSync(fixturePath(f)), "not-the-password")).rejects.toThrow("PASSWORD");
  });

  it.each(fixtures.filter((f) => f.owner !== null && f.owner !== f.user))("$name: inspect tells the owner password apart", async (f) => {
    const bytes = readFileSync(fixturePath(f));
    const asOwner = await inspectSecurity(bytes, f.owner as string);
    const asUser = await inspectSecurity(bytes, f.user);
    expect(asOwner.ownerPasswordUsed).toBe(true);
    expect(asOwner.owner).toBe(true);
    expect(asUser.ownerPasswordUsed).toBe(false);
    expect(asUser.openWithoutPassword).toBe(f.user === "");
    expect(asOwner.revision).toBe(f.R);
  });

  it("finds the encrypted second half of two joined files by scanning them", async () => {
    // qpdf and poppler drop the encryption when they rebuild this file, so the known text is the judge.
    const result = await decryptDocument(readFileSync(`${CORPUS}/pdfjs-issue15893_reduced.pdf`), "test");
    const ours = writeScratch(dir, "issue15893.ours.pdf", result!.bytes);
    expect(qpdfCheck(ours).status).toBe(0);
    expect(textOf(ours)).toContain("Issue 15893 - password");
  });

  it.each(["pdfbox-AESkeylength128.pdf", "pdfbox-AESkeylength256.pdf"])("%s (public-key handler) is UNSUPPORTED_SECURITY", async (file) => {
    const bytes = readFileSync(`${CORPUS}/${file}`);
    await expect(decryptDocument(bytes, "")).rejects.toThrow("UNSUPPORTED_SECURITY");
    await expect(inspectSecurity(bytes, "")).rejects.toThrow("UNSUPPORTED_SECURITY");
  });
});
