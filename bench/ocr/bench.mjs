// Times tesseract.js (the app's engine, in Node's worker threads) and native tesseract on the
// same pictures. Usage: node bench.mjs UI_DIR BUILD_DIR
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const [ui, out] = process.argv.slice(2);
const require = createRequire(join(ui, "package.json"));
const { createWorker, OEM } = require("tesseract.js");
const pages = (prefix) => Array.from({ length: 10 }, (_, i) => readFileSync(join(out, `${prefix}-${i + 1}.pgm`)));
const options = { corePath: join(ui, "node_modules/tesseract.js-core"), langPath: join(out, "lang"), gzip: true, cacheMethod: "none" };
const seconds = (ms) => (ms / 1000).toFixed(2);
const line = (what, ours, ref, unit = "s") => console.log(`${what}: ours ${ours}${unit}, native ${ref}${unit}, ratio ${(Number(ours) / Number(ref)).toFixed(2)}`);

function native(prefix, lang, count) {
  const env = { ...process.env, OMP_THREAD_LIMIT: "1" };
  let ms = 0;
  let peak = 0;
  for (let i = 1; i <= count; i++) {
    const t = performance.now();
    const r = spawnSync("/usr/bin/time", ["-f", "%M", "tesseract", join(out, `${prefix}-${i}.pgm`), "-", "--dpi", "300", "--oem", "1", "-l", lang], { env, encoding: "utf8" });
    ms += performance.now() - t;
    peak = Math.max(peak, Number(r.stderr.trim().split("\n").pop()));
  }
  return { perPage: ms / count, total: ms, peakMb: peak / 1024 };
}

async function ours(prefix, lang, count, workers = 1) {
  const pictures = pages(prefix).slice(0, count);
  const t0 = performance.now();
  // Set up as the app sets up its workers (ui/convert/ocr/ocrEngine.ts).
  const pool = await Promise.all(
    Array.from({ length: workers }, async () => {
      const worker = await createWorker(lang.split("+"), OEM.LSTM_ONLY, options);
      await worker.setParameters({ tessedit_pageseg_mode: "3", debug_file: "/dev/null" });
      return worker;
    }),
  );
  const load = performance.now() - t0;
  let next = 0;
  const t1 = performance.now();
  await Promise.all(
    pool.map(async (w) => {
      while (next < pictures.length) await w.recognize(pictures[next++], { user_defined_dpi: "300" }, { blocks: true, text: false });
    }),
  );
  const total = performance.now() - t1;
  await Promise.all(pool.map((w) => w.terminate()));
  return { load, perPage: total / count, total };
}

for (const [prefix, lang] of [["vi", "vie+eng"], ["en", "eng"]]) {
  const mine = await ours(prefix, lang, 3);
  const theirs = native(prefix, lang, 3);
  console.log(`${lang} engine load: ours ${seconds(mine.load)}s (native loads with every page)`);
  line(`${lang} seconds per 300 dpi page, one worker`, seconds(mine.perPage), seconds(theirs.perPage));
  console.log(`${lang} native peak memory: ${theirs.peakMb.toFixed(0)} MB`);
}
const peakBefore = process.resourceUsage().maxRSS / 1024;
const two = await ours("vi", "vie+eng", 10, 2);
const sequential = native("vi", "vie+eng", 10);
line("vie+eng 10 pages, two workers vs native one after another", seconds(two.total + two.load), seconds(sequential.total));
console.log(`our peak memory (this process, engine and pictures): ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB (before the two-worker run ${peakBefore.toFixed(0)} MB)`);
console.log(`native tesseract: ${execFileSync("tesseract", ["--version"], { encoding: "utf8" }).split("\n")[0]}`);
