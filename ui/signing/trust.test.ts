// Whether a trusted certificate vouches for a signer, on chains made by openssl at test time and
// judged by `openssl verify` in the same run: a test CA trusted through the user's list or the
// system's anchors, an intermediate carried in the signature, and the cases that must not pass.
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { signingTexts } from "../i18n";
import { requireTools, scratchDir } from "../testing/externalPdfTools";
import { opensslCms, signedPdf, type Identity } from "../testing/signedFixtures";
import { parseCertificate } from "./certificate";
import { verifyPdfSignatures, type SignatureResult } from "./pdfVerify";
import { checkLines } from "./signatureLines";

const system = { anchors: [] as string[] };
vi.mock("../document/bridge", () => ({ insideHost: true, invoke: vi.fn(async () => system.anchors) }));

const { addTrusted, removeTrusted, resetTrustForTests, trustOf, userTrusted } = await import("./trustStore");

const dir = scratchDir();
let serial = 100;

function openssl(args: string[]): void {
  execFileSync("openssl", args, { stdio: ["ignore", "pipe", "pipe"] });
}

/** A key and certificate; `ca` adds basicConstraints CA:TRUE, `issuer` signs it (else self-signed). */
function identity(cn: string, options: { ca?: boolean; issuer?: Identity } = {}): Identity {
  const base = join(dir, String(++serial));
  const key = `${base}.key`;
  const cert = `${base}.pem`;
  const ext = `${base}.ext`;
  writeFileSync(ext, options.ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n" : "basicConstraints=CA:FALSE\n");
  openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key]);
  const csr = `${base}.csr`;
  openssl(["req", "-new", "-key", key, "-subj", `/CN=${cn}/O=Nivra Trust Tests`, "-out", csr]);
  const signing = options.issuer ? ["-CA", options.issuer.cert, "-CAkey", options.issuer.key] : ["-signkey", key];
  openssl(["x509", "-req", "-in", csr, ...signing, "-set_serial", String(++serial), "-days", "365", "-extfile", ext, "-out", cert]);
  const certDer = new Uint8Array(execFileSync("openssl", ["x509", "-in", cert, "-outform", "DER"]));
  return { key, cert, certDer };
}

/** openssl's own verdict on the chain: trusted roots, carried intermediates, the signer. */
function opensslTrusts(signer: Identity, roots: Identity[], carried: Identity[]): boolean {
  if (roots.length === 0) return false;
  const bundle = (list: Identity[], name: string) => {
    const path = join(dir, name);
    writeFileSync(path, list.map((i) => readFileSync(i.cert, "utf8")).join(""));
    return path;
  };
  const args = ["verify", "-CAfile", bundle(roots, "roots.pem"), ...(carried.length ? ["-untrusted", bundle(carried, "carried.pem")] : []), signer.cert];
  return spawnSync("openssl", args, { encoding: "utf8" }).status === 0;
}

const t = signingTexts();
let ca: Identity, otherCa: Identity, sameNameCa: Identity, intermediate: Identity, plainIntermediate: Identity;
let bySca: Identity, byIntermediate: Identity, byPlain: Identity, selfSigned: Identity;

async function signedBy(signer: Identity, carried: Identity[] = []): Promise<SignatureResult> {
  const { bytes } = signedPdf((data) => opensslCms(signer, data, { extraCerts: carried }));
  const [result] = await verifyPdfSignatures(bytes);
  return result;
}

beforeAll(() => {
  requireTools("openssl");
  ca = identity("Nivra Test Root", { ca: true });
  otherCa = identity("Other Root", { ca: true });
  sameNameCa = identity("Nivra Test Root", { ca: true }); // same name, another key
  intermediate = identity("Nivra Test Intermediate", { ca: true, issuer: ca });
  plainIntermediate = identity("Not An Authority", { issuer: ca });
  bySca = identity("Lan Signer", { issuer: ca });
  byIntermediate = identity("Minh Signer", { issuer: intermediate });
  byPlain = identity("Hoa Signer", { issuer: plainIntermediate });
  selfSigned = identity("Self Signer");
}, 60_000);

beforeEach(() => {
  system.anchors = [];
  for (const c of userTrusted.get()) removeTrusted(c);
  resetTrustForTests();
});

const b64 = (i: Identity) => Buffer.from(i.certDer).toString("base64");

describe("trust in a signer's identity", () => {
  it.each([
    ["signed by the CA the user trusts", () => bySca, () => [], () => ({ user: [ca], system: [] }), "user"],
    ["signed by a CA among the system's anchors", () => bySca, () => [], () => ({ user: [], system: [ca] }), "system"],
    ["through an intermediate the signature carries", () => byIntermediate, () => [intermediate], () => ({ user: [ca], system: [] }), "user"],
    ["a self-signed certificate the user trusts", () => selfSigned, () => [], () => ({ user: [selfSigned], system: [] }), "user"],
    ["no anchor at all", () => bySca, () => [], () => ({ user: [], system: [] }), null],
    ["another CA trusted", () => bySca, () => [], () => ({ user: [otherCa], system: [otherCa] }), null],
    ["a CA with the same name but another key", () => bySca, () => [], () => ({ user: [sameNameCa], system: [] }), null],
    ["an intermediate that is not an authority", () => byPlain, () => [plainIntermediate], () => ({ user: [ca], system: [] }), null],
    ["an intermediate the signature does not carry", () => byIntermediate, () => [], () => ({ user: [ca], system: [] }), null],
    ["a self-signed certificate with its CA untrusted", () => selfSigned, () => [], () => ({ user: [ca], system: [ca] }), null],
  ] as const)("%s", async (_, signer, carried, anchors, by) => {
    const { user, system: fromSystem } = anchors();
    system.anchors = fromSystem.map(b64);
    for (const i of user) addTrusted(parseCertificate(i.certDer));
    const result = await signedBy(signer(), [...carried()]);
    expect(result.signatureOk).toBe(true);
    const verdict = await trustOf(result);
    // openssl agrees on every case where it can judge the chain.
    expect(verdict?.trusted).toBe(opensslTrusts(signer(), [...user, ...fromSystem], [...carried()]));
    expect(verdict?.trusted).toBe(by !== null);
    const lines = checkLines(result, t, (n) => String(n), verdict).map((l) => l.text);
    const status = result.status;
    if (by) {
      expect(verdict?.byUser).toBe(by === "user");
      const name = parseCertificate((user[0] ?? fromSystem[0]).certDer).subject.commonName!;
      expect(lines).toContain(by === "user" ? t.identityTrustedByYou(name) : t.identityTrusted(name));
    } else {
      expect(lines.some((l) => l === t.identityNotConfirmed || l === t.selfSigned)).toBe(true);
    }
    // Trust adds a line; the status stays the verifier's.
    expect((await verifyPdfSignatures(signedPdf((data) => opensslCms(signer(), data, { extraCerts: [...carried()] })).bytes))[0].status).toBe(status);
  }, 30_000);

  it("the user's list keeps each certificate once, and removing one takes its trust away", async () => {
    const cert = parseCertificate(ca.certDer);
    addTrusted(cert);
    addTrusted(parseCertificate(ca.certDer));
    expect(userTrusted.get()).toHaveLength(1);
    const result = await signedBy(bySca);
    expect((await trustOf(result))?.trusted).toBe(true);
    removeTrusted(cert);
    expect(userTrusted.get()).toHaveLength(0);
    expect((await trustOf(result))?.trusted).toBe(false);
  }, 30_000);
});
