// Small signed PDFs made at test time with openssl as the signer: keys and certificates of each
// kind the verifier must handle, and a one-page file around whatever signature value it yields.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { scratchDir } from "./externalPdfTools";

export interface Identity {
  readonly key: string;
  readonly cert: string;
  readonly certDer: Uint8Array;
}

export type KeyKind = "rsa:2048" | "rsa:1024" | "ec:P-256" | "ec:P-384" | "ec:P-521";

let count = 0;

function openssl(args: readonly string[], input?: Uint8Array): Buffer {
  return execFileSync("openssl", args, { input, maxBuffer: 64 * 1024 * 1024, stdio: ["pipe", "pipe", "pipe"] });
}

/** A key and a certificate; self-signed unless `issuer` is given. `validDays` may be negative. */
export function makeIdentity(kind: KeyKind, cn: string, issuer?: Identity, validDays = 3650, serial?: number): Identity {
  const dir = scratchDir();
  const key = join(dir, `key${++count}.pem`);
  const cert = join(dir, `cert${count}.pem`);
  const keyArgs = kind.startsWith("rsa")
    ? ["genpkey", "-algorithm", "RSA", "-pkeyopt", `rsa_keygen_bits:${kind.slice(4)}`]
    : ["genpkey", "-algorithm", "EC", "-pkeyopt", `ec_paramgen_curve:${kind.slice(3)}`];
  openssl([...keyArgs, "-out", key]);
  const csr = join(dir, `req${count}.csr`);
  openssl(["req", "-new", "-key", key, "-subj", `/CN=${cn}/O=Nivra Tests`, "-out", csr]);
  const days = String(Math.abs(validDays));
  if (issuer) {
    openssl(["x509", "-req", "-in", csr, "-CA", issuer.cert, "-CAkey", issuer.key, "-CAcreateserial", "-days", days, "-out", cert]);
  } else {
    const serialArgs = serial === undefined ? [] : ["-set_serial", String(serial)];
    openssl(["x509", "-req", "-in", csr, "-signkey", key, "-days", days, ...serialArgs, "-out", cert]);
  }
  if (validDays < 0) {
    // An expired certificate: openssl's ca command is the one that takes dates in the past.
    writeFileSync(join(dir, "index.txt"), "");
    writeFileSync(join(dir, "serial"), "01\n");
    const config = join(dir, "ca.cnf");
    writeFileSync(
      config,
      `[ca]\ndefault_ca = t\n[t]\ndatabase = ${dir}/index.txt\nserial = ${dir}/serial\nnew_certs_dir = ${dir}\n` +
        "default_md = sha256\npolicy = p\nunique_subject = no\n[p]\ncommonName = supplied\norganizationName = optional\n",
    );
    const signing = issuer ? ["-cert", issuer.cert, "-keyfile", issuer.key] : ["-selfsign", "-keyfile", key];
    openssl(["ca", "-config", config, ...signing, "-in", csr, "-startdate", "20100101000000Z", "-enddate", "20110101000000Z", "-batch", "-notext", "-out", cert]);
  }
  const certDer = new Uint8Array(openssl(["x509", "-in", cert, "-outform", "DER"]));
  return { key, cert, certDer };
}

export interface CmsOptions {
  readonly md?: "sha1" | "sha256" | "sha384" | "sha512";
  readonly pss?: boolean;
  /** Leave the signer's certificate out; `extraCerts` still go in. */
  readonly noCerts?: boolean;
  readonly extraCerts?: readonly Identity[];
}

/** A detached CMS SignedData over `data`, made by openssl. */
export function opensslCms(signer: Identity, data: Uint8Array, options: CmsOptions = {}): Uint8Array {
  const dir = scratchDir();
  const input = join(dir, "data.bin");
  writeFileSync(input, data);
  const args = ["cms", "-sign", "-binary", "-outform", "DER", "-in", input, "-signer", signer.cert, "-inkey", signer.key];
  args.push("-md", options.md ?? "sha256");
  if (options.pss) args.push("-keyopt", "rsa_padding_mode:pss");
  if (options.noCerts) args.push("-nocerts");
  if (options.extraCerts?.length) {
    const bundle = join(dir, "extra.pem");
    writeFileSync(bundle, options.extraCerts.map((c) => readFileSync(c.cert, "utf8")).join(""));
    args.push("-certfile", bundle);
  }
  return new Uint8Array(openssl(args));
}

/** An RSA PKCS#1 v1.5 signature over SHA-1 of `data`, wrapped as adbe.x509.rsa_sha1 wants it. */
export function rsaSha1Value(signer: Identity, data: Uint8Array): Uint8Array {
  const raw = new Uint8Array(openssl(["dgst", "-sha1", "-sign", signer.key], data));
  return derOctetString(raw);
}

function derOctetString(content: Uint8Array): Uint8Array {
  const n = content.length;
  const header = n < 128 ? [0x04, n] : n < 256 ? [0x04, 0x81, n] : [0x04, 0x82, n >> 8, n & 0xff];
  return Uint8Array.from([...header, ...content]);
}

const hex = (b: Uint8Array) => Buffer.from(b).toString("hex");
const GAP_HEX = 16384;

export interface SignedPdfOptions {
  readonly subFilter?: string;
  /** More entries for the signature dictionary, as PDF text. */
  readonly extra?: string;
  readonly fieldName?: string;
  /** The key as written; "/Byte#52ange" hides it from a byte scan as object streams do. */
  readonly rangeKey?: string;
  /** Size of an extra stream that makes the file large (for benchmarks). */
  readonly filler?: number;
}

/**
 * A one-page PDF with one signature field whose value `sign` makes from the signed bytes. Returns
 * the file and where its gap lies.
 */
export function signedPdf(
  sign: (signed: Uint8Array) => Uint8Array,
  options: SignedPdfOptions = {},
): { bytes: Uint8Array; gapStart: number; gapEnd: number } {
  const subFilter = options.subFilter ?? "adbe.pkcs7.detached";
  const placeholder = "[0 ********** ********** **********]";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
    `<< /Type /Annot /Subtype /Widget /FT /Sig /T (${options.fieldName ?? "Sig1"}) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 5 0 R >>`,
    `<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /${subFilter} /M (D:20240102030405Z) /Reason (Testing) ${options.extra ?? ""} ${options.rangeKey ?? "/ByteRange"} ${placeholder} /Contents <${"0".repeat(GAP_HEX)}> >>`,
  ];
  if (options.filler) {
    // Digits do not compress, so nothing between here and the hash can take a shortcut.
    const block = "0123456789abcdef".repeat(4096);
    const data = block.repeat(Math.ceil(options.filler / block.length)).slice(0, options.filler);
    objects.push(`<< /Length ${data.length} >>\nstream\n${data}\nendstream`);
  }
  let text = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xrefAt = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) text += `${String(o).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  const gapStart = text.indexOf("/Contents <") + "/Contents ".length;
  const gapEnd = gapStart + GAP_HEX + 2;
  const numbers = [gapStart, gapEnd, text.length - gapEnd].map((n) => String(n).padEnd(10, " "));
  text = text.replace(placeholder, `[0 ${numbers.join(" ")}]`);
  const bytes = new Uint8Array(Buffer.from(text, "latin1"));
  const signed = new Uint8Array(Buffer.concat([bytes.subarray(0, gapStart), bytes.subarray(gapEnd)]));
  const value = hex(sign(signed));
  if (value.length > GAP_HEX) throw new Error("signature larger than its gap");
  bytes.set(Buffer.from(value, "latin1"), gapStart + 1);
  return { bytes, gapStart, gapEnd };
}

/** An incremental update appended after the signed file: a changed Info dictionary. */
export function appendRevision(bytes: Uint8Array): Uint8Array {
  const text = Buffer.from(bytes).toString("latin1");
  const prev = /startxref\s+(\d+)\s*%%EOF\s*$/.exec(text)?.[1] ?? "0";
  const at = bytes.length;
  const body = `6 0 obj\n<< /Author (Someone else) >>\nendobj\n`;
  const xrefAt = at + body.length;
  const tail = `${body}xref\n6 1\n${String(at).padStart(10, "0")} 00000 n \ntrailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev ${prev} >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  return new Uint8Array(Buffer.concat([bytes, Buffer.from(tail, "latin1")]));
}
