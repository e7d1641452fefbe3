// Our save of one new highlight into a large document against qpdf rewriting the same file.
// Usage: node bench.mjs <writer bundle> <document.pdf> <work dir>
// NIVRA_BENCH_BASELINE=<another writer bundle> times that build too, in the same run.
import { spawnSync } from "node:child_process";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, input, work] = process.argv.slice(2);
const { writeAnnotationItems } = await import(pathToFileURL(bundle).href);
const baselineBundle = process.env.NIVRA_BENCH_BASELINE;
const baseline = baselineBundle ? (await import(pathToFileURL(baselineBundle).href)).writeAnnotationItems : undefined;
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The median of the repetitions, and the first one (a save right after start, code not yet warm). */
async function time(run) {
  const samples = [];
  for (let i = 0; i < REPS; i++) {
    const start = performance.now();
    await run();
    samples.push(performance.now() - start);
  }
  return { median: median(samples), first: samples[0] };
}

const highlight = {
  id: "bench-1",
  page: 500,
  created: 0,
  kind: "highlight",
  style: "highlight",
  color: "yellow",
  rects: [{ x1: 72, y1: 700, x2: 300, y2: 714 }],
  text: "benchmark",
};

// Both sides read the file and write a whole new one, as a save does.
const ours = join(work, "ours.pdf");
const reference = join(work, "qpdf.pdf");
const baselineMs =
  baseline &&
  (await time(async () => {
    writeFileSync(join(work, "baseline.pdf"), await baseline(readFileSync(input), [highlight], "Bench"));
  }));
const oursMs = await time(async () => {
  writeFileSync(ours, await writeAnnotationItems(readFileSync(input), [highlight], "Bench"));
});
const qpdfMs = await time(() => {
  const r = spawnSync("qpdf", [input, reference], { encoding: "utf8" });
  if (r.status !== 0 && r.status !== 3) throw new Error(`qpdf: ${r.stderr}`);
});

// Not timed: the result must be sound and carry the highlight on page 500.
const check = spawnSync("qpdf", ["--check", ours], { encoding: "utf8" });
if (check.status !== 0) throw new Error(`qpdf --check: ${check.stderr}`);
const json = JSON.parse(spawnSync("qpdf", ["--json", "--json-key=pages", ours], { encoding: "utf8", maxBuffer: 1 << 28 }).stdout);
const page500 = spawnSync("qpdf", [`--show-object=${json.pages[499].object.split(" ")[0]}`, ours], { encoding: "utf8" }).stdout;
if (!page500.includes("/Annots")) throw new Error("the highlight is not on page 500");

const mb = (statSync(input).size / 1048576).toFixed(1);
console.log(`document: ${input} (${mb} MB, ${json.pages.length} pages), median of ${REPS}`);
const ms = (t) => `${t.median.toFixed(0)} ms (first ${t.first.toFixed(0)} ms)`;
console.log(`save one annotation: ours ${ms(oursMs)}, qpdf rewrite ${ms(qpdfMs)}, ratio ${(oursMs.median / qpdfMs.median).toFixed(2)}`);
if (baselineMs) console.log(`baseline ${baselineBundle}: ${ms(baselineMs)}, ratio to qpdf ${(baselineMs.median / qpdfMs.median).toFixed(2)}`);
