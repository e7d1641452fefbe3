// Signing a 1,000-page document against poppler's NSS signer (pdfsig -add-signature) and against
// hashing the file with sha256sum, in the same run; the bytes each signature appends; key
// generation on its own. Usage: node signBench.mjs <bundle> <work dir> <corpus dir> <font>
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, work, corpus, fontPath] = process.argv.slice(2);
const { signPdf, createSelfSignedId, loadDigitalId, verifyPdfSignatures } = await import(pathToFileURL(bundle).href);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function run(cmd, args, input) {
  const r = spawnSync(cmd, args, { encoding: "utf8", input, maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
}

async function timeInTurns(sides) {
  const samples = sides.map(() => []);
  for (let i = 0; i < REPS; i++) {
    for (const [k, side] of sides.entries()) {
      const start = performance.now();
      await side();
      samples[k].push(performance.now() - start);
    }
  }
  return samples.map(median);
}

// The 1,000-page document: the corpus book repeated, cut to 1,000 pages by qpdf.
const book = join(corpus, "pdfjs-tracemonkey.pdf");
const big = join(work, "sign-1000.pdf");
if (!existsSync(big)) {
  const copies = Array.from({ length: 72 }, () => book);
  run("qpdf", ["--empty", "--pages", ...copies, "--", join(work, "sign-many.pdf")]);
  run("qpdf", ["--empty", "--pages", join(work, "sign-many.pdf"), "1-1000", "--", big]);
}
const pages = Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [big]))[1]);

// One ID for both signers: ours from the .pfx, poppler's from an NSS database holding it.
const password = "bench-password";
const keygen = [];
let created;
for (let i = 0; i < Math.max(3, Math.min(REPS, 5)); i++) {
  const start = performance.now();
  await crypto.subtle.generateKey({ name: "RSASSA-PKCS1-v1_5", hash: "SHA-256", modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]) }, true, ["sign", "verify"]);
  keygen.push(performance.now() - start);
}
const createStart = performance.now();
created = await createSelfSignedId({ name: "Bench Signer", password });
const createMs = performance.now() - createStart;
const pfxPath = join(work, "bench.pfx");
writeFileSync(pfxPath, created.pfx);
const id = await loadDigitalId(created.pfx, password);

const nss = join(work, "nss");
rmSync(nss, { recursive: true, force: true });
mkdirSync(nss);
run("certutil", ["-N", "-d", `sql:${nss}`, "--empty-password"]);
run("pk12util", ["-i", pfxPath, "-d", `sql:${nss}`, "-W", password]);
run("certutil", ["-M", "-n", "Bench Signer", "-t", "P,P,P", "-d", `sql:${nss}`]);

const fontBytes = new Uint8Array(readFileSync(fontPath));
const options = { id, page: 0, rect: [72, 72, 272, 142], fontBytes, reason: "Benchmark" };
const input = new Uint8Array(readFileSync(big));
const small = new Uint8Array(readFileSync(book));
let out;
let smallOut;
const popplerOut = join(work, "sign-poppler.pdf");
const [oursMs, popplerMs, hashMs, smallMs] = await timeInTurns([
  async () => {
    out = await signPdf(new Uint8Array(readFileSync(big)), options);
  },
  () => {
    rmSync(popplerOut, { force: true });
    run("pdfsig", ["-add-signature", "-nssdir", `sql:${nss}`, "-nick", "Bench Signer", "-reason", "Benchmark", big, popplerOut]);
  },
  () => {
    run("sha256sum", [big]);
  },
  async () => {
    smallOut = await signPdf(small, options);
  },
]);

// Size, not pages, is what signing pays for: the 100 MB file of the verify benchmark, signed again.
const large = join(work, "signed-100mb.pdf");
let largeOut;
const [largeMs, largeHashMs] = existsSync(large)
  ? await timeInTurns([
      async () => {
        largeOut = await signPdf(new Uint8Array(readFileSync(large)), options);
      },
      () => {
        run("sha256sum", [large]);
      },
    ])
  : [NaN, NaN];

// Not timed: both outputs must verify.
writeFileSync(join(work, "sign-ours.pdf"), out);
const check = run("pdfsig", ["-nocert", join(work, "sign-ours.pdf")]);
if (!/Signature is Valid/.test(check) || !/Total document signed/.test(check)) throw new Error(`pdfsig on ours: ${check}`);
if (!/Signature is Valid/.test(run("pdfsig", ["-nocert", popplerOut]))) throw new Error("pdfsig on poppler's");
const ours = await verifyPdfSignatures(out);
if (!ours[0]?.digestOk || !ours[0]?.signatureOk) throw new Error("our verifier refused our signature");

const mb = (statSync(big).size / 1048576).toFixed(1);
console.log(`document: ${big} (${pages} pages, ${mb} MB), median of ${REPS}`);
console.log(`sign (read, update, hash, CMS): ours ${oursMs.toFixed(0)} ms, pdfsig -add-signature ${popplerMs.toFixed(0)} ms, ratio ${(oursMs / popplerMs).toFixed(2)}`);
console.log(`against hashing the file: sha256sum ${hashMs.toFixed(0)} ms, ratio ${(oursMs / hashMs).toFixed(2)}`);
console.log(`bytes appended: ours ${out.length - input.length} on ${pages} pages, ${smallOut.length - small.length} on the 14-page book; pdfsig ${statSync(popplerOut).size - input.length}`);
console.log(`sign the 14-page book: ours ${smallMs.toFixed(0)} ms`);
if (largeOut) {
  const largeMb = (statSync(large).size / 1048576).toFixed(1);
  console.log(`sign a ${largeMb} MB file (second signature): ours ${largeMs.toFixed(0)} ms, sha256sum ${largeHashMs.toFixed(0)} ms, ratio ${(largeMs / largeHashMs).toFixed(2)}; appended ${largeOut.length - statSync(large).size} bytes`);
}
console.log(`key generation (RSA 2048, Web Crypto in node): median ${median(keygen).toFixed(0)} ms of ${keygen.length}; whole new ID with its .pfx (PBKDF2 100,000 + MAC): ${createMs.toFixed(0)} ms`);
