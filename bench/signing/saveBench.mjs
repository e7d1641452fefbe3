// Saving annotations into signed documents of 100 and 1,000 pages and 100 MB: appended as an
// incremental update (the signature stays valid) against the full rewrite, in the same run.
// Usage: node saveBench.mjs <bundle> <work dir> <corpus dir> <font>
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, work, corpus, fontPath] = process.argv.slice(2);
const { signPdf, createSelfSignedId, loadDigitalId, writeAnnotationItems, makeIdentity, opensslCms, signedPdf } = await import(pathToFileURL(bundle).href);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 64 << 20 });
  if (r.status !== 0 && !(cmd === "qpdf" && r.status === 3)) throw new Error(`${cmd} ${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
}

// The same 1,000-page document as the signing benchmark, a 100-page cut of it, each signed once by
// us, and the 100 MB file of the verification benchmark (signed by openssl).
const big = join(work, "sign-1000.pdf");
if (!existsSync(big)) {
  const book = join(corpus, "pdfjs-tracemonkey.pdf");
  run("qpdf", ["--empty", "--pages", ...Array.from({ length: 72 }, () => book), "--", join(work, "sign-many.pdf")]);
  run("qpdf", ["--empty", "--pages", join(work, "sign-many.pdf"), "1-1000", "--", big]);
}
const small = join(work, "sign-100.pdf");
if (!existsSync(small)) run("qpdf", ["--empty", "--pages", big, "1-100", "--", small]);
async function signedCopy(source, name) {
  const path = join(work, name);
  if (!existsSync(path)) {
    const created = await createSelfSignedId({ name: "Bench Signer", password: "bench" });
    const id = await loadDigitalId(created.pfx, "bench");
    const fontBytes = new Uint8Array(readFileSync(fontPath));
    writeFileSync(path, await signPdf(new Uint8Array(readFileSync(source)), { id, page: 0, rect: [72, 72, 272, 142], fontBytes, reason: "Benchmark" }));
  }
  return path;
}
const huge = join(work, "signed-100mb.pdf");
if (!existsSync(huge)) {
  const signer = makeIdentity("rsa:2048", "Bench Signer");
  writeFileSync(huge, signedPdf((data) => opensslCms(signer, data), { filler: 100 * 1024 * 1024 }).bytes);
}
const files = [await signedCopy(small, "save-signed-100.pdf"), await signedCopy(big, "save-signed-1000.pdf"), huge];

const verdict = (path) => /Signature Validation: (.*)/.exec(run("pdfsig", ["-nocert", path]))?.[1] ?? "no signature";
console.log(`save 2 annotations into a signed document, appended as an update against the full rewrite, median of ${REPS}`);
for (const signedPath of files) {
  const signed = new Uint8Array(readFileSync(signedPath));
  const pages = Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [signedPath]))[1]);
  const items = [
    { id: "bench-hl", page: Math.ceil(pages / 2), created: 0, kind: "highlight", style: "highlight", color: "yellow", rects: [{ x1: 72, y1: 700, x2: 200, y2: 712 }], text: "" },
    { id: "bench-note", page: pages, created: 0, kind: "note", color: "red", x: 100, y: 500, text: "Checked" },
  ];
  let appended;
  let rewritten;
  const samples = [[], []];
  for (let i = 0; i < REPS; i++) {
    let start = performance.now();
    appended = await writeAnnotationItems(signed, items, "Bench", { asUpdate: true });
    samples[0].push(performance.now() - start);
    start = performance.now();
    rewritten = await writeAnnotationItems(signed, items, "Bench");
    samples[1].push(performance.now() - start);
  }

  // Not timed: the appended file keeps the signature, the rewrite does not.
  const appendedPath = join(work, "save-appended.pdf");
  const rewrittenPath = join(work, "save-rewritten.pdf");
  writeFileSync(appendedPath, appended);
  writeFileSync(rewrittenPath, rewritten);
  if (!/Signature is Valid/.test(verdict(appendedPath))) throw new Error(`pdfsig on the appended save: ${verdict(appendedPath)}`);
  const prefixKept = spawnSync("cmp", ["-n", String(signed.length), signedPath, appendedPath]).status === 0;
  if (!prefixKept) throw new Error("the appended save changed the signed bytes");

  const [ms, fullMs] = samples.map(median);
  console.log(`${pages} pages, ${(statSync(signedPath).size / 1048576).toFixed(1)} MB:`);
  console.log(`  appended as an update: ${ms.toFixed(0)} ms, ${appended.length - signed.length} bytes added; pdfsig: ${verdict(appendedPath)}`);
  console.log(`  full rewrite:          ${fullMs.toFixed(0)} ms, ${rewritten.length} bytes written; pdfsig: ${verdict(rewrittenPath)}`);
  console.log(`  ratio ${(ms / fullMs).toFixed(2)}`);
}
