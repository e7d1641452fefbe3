// Our verification of a 100 MB signed file against pdfsig on the same file.
// Usage: node bench.mjs <verifier bundle> <work dir>
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, work] = process.argv.slice(2);
const { verifyPdfSignatures, makeIdentity, opensslCms, signedPdf } = await import(pathToFileURL(bundle).href);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Runs the sides in turns, so a busy moment of the machine falls on each alike. */
async function timeInTurns(sides) {
  const samples = sides.map(() => []);
  for (let i = 0; i < REPS; i++) {
    for (const [k, run] of sides.entries()) {
      const start = performance.now();
      await run();
      samples[k].push(performance.now() - start);
    }
  }
  return samples.map(median);
}

// Made once and kept: one signature over a 100 MB file, signed by openssl.
const file = join(work, "signed-100mb.pdf");
if (!existsSync(file)) {
  const signer = makeIdentity("rsa:2048", "Bench Signer");
  writeFileSync(file, signedPdf((data) => opensslCms(signer, data), { filler: 100 * 1024 * 1024 }).bytes);
}

// Both sides read the file from disk and check every signature; in the app the bytes are
// already in memory, which the third figure shows.
let ours = [];
let poppler = "";
const inMemory = new Uint8Array(readFileSync(file));
const [oursMs, pdfsigMs, memoryMs] = await timeInTurns([
  async () => {
    ours = await verifyPdfSignatures(new Uint8Array(readFileSync(file)));
  },
  () => {
    poppler = spawnSync("pdfsig", ["-nocert", file], { encoding: "utf8" }).stdout;
  },
  async () => {
    await verifyPdfSignatures(inMemory);
  },
]);

// Not timed: both must find the one signature intact.
if (ours.length !== 1 || ours[0].digestOk !== true || ours[0].signatureOk !== true) throw new Error(`ours: ${JSON.stringify(ours.map((s) => s.status))}`);
if (!/Signature is Valid/.test(poppler)) throw new Error(`pdfsig: ${poppler}`);

const mb = (statSync(file).size / 1048576).toFixed(1);
console.log(`document: ${file} (${mb} MB, 1 signature), median of ${REPS}`);
console.log(`verify every signature: ours ${oursMs.toFixed(0)} ms, pdfsig ${pdfsigMs.toFixed(0)} ms, ratio ${(oursMs / pdfsigMs).toFixed(2)}`);
console.log(`ours with the bytes already in memory (as the app has them): ${memoryMs.toFixed(0)} ms, ratio ${(memoryMs / pdfsigMs).toFixed(2)}`);
