// Digital IDs: the corpus .p12/.pfx files and files made at run time by openssl and certtool
// (legacy and current protection, elliptic-curve and expired keys, key usage, chains), and the
// .pfx we write, read back by openssl, certtool and NSS's pk12util.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { requireTools, runTool, scratchDir } from "../testing/externalPdfTools";
import { checkIdForSigning, createSelfSignedId, idValidAt, loadDigitalId } from "./digitalId";
import { parseCertificate } from "./certificate";
import { signErrorText } from "./signErrorText";

const corpus = (name: string) => new Uint8Array(readFileSync(join(corpusDir, name)));

function run(command: string, args: string[]): string {
  const r = runTool(command, args);
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${r.stderr}`);
  return r.stdout + r.stderr;
}

let dir: string;
const file = (name: string) => join(dir, name);
const read = (name: string) => new Uint8Array(readFileSync(file(name)));

function selfSigned(name: string, extra: string[] = [], key = ["-newkey", "rsa:2048"]): void {
  run("openssl", ["req", "-x509", ...key, "-nodes", "-subj", `/CN=${name}`, "-days", "30", "-keyout", file(`${name}.key`), "-out", file(`${name}.pem`), ...extra]);
}

function pack(out: string, args: string[], password = "secret"): void {
  run("openssl", ["pkcs12", "-export", "-passout", `pass:${password}`, "-out", file(out), ...args]);
}

beforeAll(() => {
  requireTools("openssl", "certtool", "pk12util");
  dir = scratchDir();
  selfSigned("plain");
  pack("current.p12", ["-inkey", file("plain.key"), "-in", file("plain.pem")]);
  pack("legacy.p12", ["-legacy", "-inkey", file("plain.key"), "-in", file("plain.pem")]);
  pack("unicode.p12", ["-inkey", file("plain.key"), "-in", file("plain.pem")], "mật khẩu");
  pack("nocert.p12", ["-nocerts", "-inkey", file("plain.key")]);
  selfSigned("ec", [], ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"]);
  pack("ec.p12", ["-inkey", file("ec.key"), "-in", file("ec.pem")]);
  selfSigned("pss", [], ["-newkey", "rsa-pss", "-pkeyopt", "rsa_keygen_bits:2048"]);
  pack("pss.p12", ["-inkey", file("pss.key"), "-in", file("pss.pem")]);
  run("openssl", ["genpkey", "-algorithm", "ed25519", "-out", file("ed.key")]);
  run("openssl", ["req", "-x509", "-key", file("ed.key"), "-subj", "/CN=ed", "-days", "30", "-out", file("ed.pem")]);
  pack("ed.p12", ["-inkey", file("ed.key"), "-in", file("ed.pem")]);
  selfSigned("caonly", ["-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  pack("usage.p12", ["-inkey", file("caonly.key"), "-in", file("caonly.pem")]);
  // A leaf issued by a CA, packed with that CA and an unrelated certificate.
  selfSigned("ca", ["-addext", "basicConstraints=critical,CA:TRUE"]);
  selfSigned("stranger");
  run("openssl", ["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=leaf", "-keyout", file("leaf.key"), "-out", file("leaf.csr")]);
  run("openssl", ["x509", "-req", "-in", file("leaf.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"), "-CAcreateserial", "-days", "30", "-out", file("leaf.pem")]);
  writeFileSync(file("others.pem"), readFileSync(file("stranger.pem"), "utf8") + readFileSync(file("ca.pem"), "utf8"));
  pack("chain.p12", ["-inkey", file("leaf.key"), "-in", file("leaf.pem"), "-certfile", file("others.pem")]);
  // An ID whose certificate ran out years ago (faketime cannot reach the web process, certtool can date it).
  run("certtool", ["--generate-privkey", "--key-type", "rsa", "--bits", "2048", "--outfile", file("old.key")]);
  writeFileSync(file("old.tmpl"), 'cn = "Old"\nserial = 7\nactivation_date = "2015-01-01 00:00:00 UTC"\nexpiration_date = "2016-01-01 00:00:00 UTC"\nsigning_key\n');
  run("certtool", ["--generate-self-signed", "--load-privkey", file("old.key"), "--template", file("old.tmpl"), "--outfile", file("old.pem")]);
  pack("expired.p12", ["-inkey", file("old.key"), "-in", file("old.pem")]);
}, 120_000);

describe("loadDigitalId", () => {
  it.each([
    ["nsp-certificate.p12", "", "signpdf"],
    ["nsp-withpass.p12", "node-signpdf", "SignPdf"],
    ["pdfbox-keystore.p12", "123456", "Example User"],
    ["pdfbox-PDFBOX-4421-keystore.pfx", "w!z%C*F-JaNdRgUk", "testnutzer"],
  ])("opens the corpus file %s", async (name, password, cn) => {
    const id = await loadDigitalId(corpus(name), password);
    expect(id.info.subject.commonName).toBe(cn);
    expect(id.chain[0]).toEqual(id.info.der);
    await expect(loadDigitalId(corpus(name), password + "x")).rejects.toMatchObject({ code: "BAD_PASSWORD" });
  });

  it.each([
    ["current.p12", "secret", "plain"],
    ["legacy.p12", "secret", "plain"],
    ["unicode.p12", "mật khẩu", "plain"],
  ])("opens %s made by openssl", async (name, password, cn) => {
    const id = await loadDigitalId(read(name), password);
    expect(id.info.subject.commonName).toBe(cn);
    const signature = await crypto.subtle.sign("RSASSA-PKCS1-v1_5", id.key, new Uint8Array([1, 2, 3]));
    expect(signature.byteLength).toBe(256);
  });

  it.each([
    ["ec.p12", "ECDSA_UNSUPPORTED"],
    // Named by the key's own algorithm, never as ECDSA.
    ["pss.p12", "KEY_UNSUPPORTED", "RSA-PSS"],
    ["ed.p12", "KEY_UNSUPPORTED", "Ed25519"],
    ["usage.p12", "KEY_USAGE"],
    ["nocert.p12", "NO_KEY"],
  ])("refuses %s with %s", async (name, code, detail?: string) => {
    const error = await loadDigitalId(read(name), "secret").catch((e: unknown) => e);
    expect(error).toMatchObject({ code });
    if (detail) {
      expect(error).toMatchObject({ detail });
      expect(signErrorText(error)).toContain(detail);
    }
  });

  it("refuses what is not a .pfx", async () => {
    await expect(loadDigitalId(new TextEncoder().encode("%PDF-1.7"), "")).rejects.toMatchObject({ code: "NOT_PFX" });
    await expect(loadDigitalId(read("plain.pem"), "")).rejects.toMatchObject({ code: "NOT_PFX" });
  });

  it("puts only the signer's own chain into the ID", async () => {
    const id = await loadDigitalId(read("chain.p12"), "secret");
    expect(id.chain.map((c) => parseCertificate(c).subject.commonName)).toEqual(["leaf", "ca"]);
  });

  it("tells an expired ID apart before anything is signed", async () => {
    const id = await loadDigitalId(read("expired.p12"), "secret");
    expect(idValidAt(id)).toBe(false);
    expect(() => checkIdForSigning(id)).toThrow(expect.objectContaining({ code: "ID_EXPIRED" }));
    const current = await loadDigitalId(read("current.p12"), "secret");
    expect(() => checkIdForSigning(current)).not.toThrow();
  });
});

describe("createSelfSignedId", () => {
  it("writes a strongly protected .pfx that openssl, certtool and pk12util read", async () => {
    const { pfx, id } = await createSelfSignedId({ name: " Trần Thị B ", email: "b@example.vn", organization: "Nivra", orgUnit: "QA", country: "vnm", password: "mật-khẩu-8" });
    expect(id.info.subject.commonName).toBe("Trần Thị B");
    expect(id.info.subject.text).toContain("C=VN");
    expect(id.info.selfSigned).toBe(true);
    const years = (id.info.notAfter! - id.info.notBefore!) / (365.25 * 86400_000);
    expect(years).toBeGreaterThan(4.99);
    writeFileSync(file("ours.pfx"), pfx);
    const info = run("openssl", ["pkcs12", "-info", "-noout", "-in", file("ours.pfx"), "-passin", "pass:mật-khẩu-8"]);
    expect(info).toMatch(/MAC: sha256/);
    expect(info).toMatch(/PBES2, PBKDF2, AES-256-CBC, Iteration (\d+), PRF hmacWithSHA256/);
    expect(Number(/Iteration (\d+), PRF/.exec(info)![1])).toBeGreaterThanOrEqual(100_000);
    expect(info).not.toMatch(/3DES|RC2|sha1/i);
    run("certtool", ["--p12-info", "--inder", "--password", "mật-khẩu-8", "--infile", file("ours.pfx")]);
    const nss = run("pk12util", ["-l", file("ours.pfx"), "-W", "mật-khẩu-8"]);
    expect(nss).toMatch(/Trần Thị B/);
    // The openssl tool checks the certificate itself too.
    run("openssl", ["pkcs12", "-in", file("ours.pfx"), "-passin", "pass:mật-khẩu-8", "-nokeys", "-out", file("ours.pem")]);
    expect(run("openssl", ["verify", "-CAfile", file("ours.pem"), file("ours.pem")])).toMatch(/OK/);
    const again = await loadDigitalId(pfx, "mật-khẩu-8");
    expect(again.info.serialHex).toBe(id.info.serialHex);
  }, 60_000);
});
