// Our decryption and encryption against qpdf's on the same large AES-256 document.
// Usage: node bench.mjs <handler bundle> <encrypted.pdf> <password> <work dir>
// Prints one line per figure: ours, qpdf, ratio ours/qpdf (median of NIVRA_BENCH_REPS runs).
import { spawnSync } from "node:child_process";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, encryptedPath, password, work] = process.argv.slice(2);
const { decryptDocument, encryptAgain, setSecurity } = await import(pathToFileURL(bundle).href);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function time(run) {
  const samples = [];
  for (let i = 0; i < REPS; i++) {
    const start = performance.now();
    await run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

function qpdf(args) {
  const r = spawnSync("qpdf", args, { encoding: "utf8" });
  if (r.status !== 0 && r.status !== 3) throw new Error(`qpdf ${args.join(" ")}: ${r.stderr}`);
}

// Both sides read the file and write their result, as a save would.
const oursPlain = join(work, "ours-plain.pdf");
const qpdfPlain = join(work, "qpdf-plain.pdf");
let opened;
const decryptOurs = await time(async () => {
  opened = await decryptDocument(readFileSync(encryptedPath), password);
  writeFileSync(oursPlain, opened.bytes);
});
const decryptQpdf = await time(() => qpdf([`--password=${password}`, "--decrypt", encryptedPath, qpdfPlain]));

const oursAgain = join(work, "ours-again.pdf");
const reencryptOurs = await time(async () => {
  writeFileSync(oursAgain, await encryptAgain(readFileSync(oursPlain), opened.context, opened.encryptDict, opened.id));
});
const qpdfAgain = join(work, "qpdf-again.pdf");
const encryptQpdf = await time(() => qpdf(["--encrypt", password, "o", "256", "--", qpdfPlain, qpdfAgain]));

const oursFresh = join(work, "ours-fresh.pdf");
const protectOurs = await time(async () => {
  writeFileSync(oursFresh, await setSecurity(readFileSync(oursPlain), { userPassword: password, ownerPassword: "o" }, ""));
});

// Not timed: what we wrote must be sound.
for (const [file, args] of [[oursPlain, []], [oursAgain, [`--password=${password}`]], [oursFresh, [`--password=${password}`]]]) {
  const r = spawnSync("qpdf", [...args, "--check", file], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`qpdf --check ${file}: ${r.stderr}`);
}

const mb = (statSync(encryptedPath).size / 1048576).toFixed(1);
console.log(`document: ${encryptedPath} (${mb} MB, AES-256 R6), median of ${REPS}`);
const line = (name, ours, ref) => console.log(`${name}: ours ${ours.toFixed(0)} ms, qpdf ${ref.toFixed(0)} ms, ratio ${(ours / ref).toFixed(2)}`);
line("decrypt (vs qpdf --decrypt)", decryptOurs, decryptQpdf);
line("re-encrypt same key (vs qpdf --encrypt 256)", reencryptOurs, encryptQpdf);
line("protect afresh R6 (vs qpdf --encrypt 256)", protectOurs, encryptQpdf);
