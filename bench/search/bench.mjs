// Our "find all" against pdf.js's PDFFindController on a 1,000+ page text document, in one headless
// Chromium: a first search (no page text read yet) and a second search for another word.
// Usage: node bench.mjs <ui/dist> <reference build> <document.pdf>
import { readFile } from "node:fs/promises";
import { launch, targets } from "../viewer/harness.mjs";

const [dist, refRoot, pdfPath] = process.argv.slice(2);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const FIRST = process.env.NIVRA_BENCH_FIRST ?? "culture";
const SECOND = process.env.NIVRA_BENCH_SECOND ?? "piracy";
const pdfBytes = await readFile(pdfPath);
const target = await targets(dist, refRoot, pdfBytes);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs in the page: the longest gap between two animation frames while `work` runs, so a search
// that holds the main thread shows up.
const measure = `async (work) => {
  let last = performance.now(), worst = 0, running = true;
  const frame = (t) => { worst = Math.max(worst, t - last); last = t; if (running) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const result = await work();
  running = false;
  return { ...result, worstFrame: Math.max(worst, performance.now() - last) };
}`;

// Ours, driven like a user: the text typed into the ribbon's find field, then Enter. Done when
// the search store holds the query's results and no search runs any more.
const oursFind = `(query) => (${measure})(() => new Promise((resolve) => {
  const { documentStore, searchStore } = window.__nivra;
  const field = document.querySelector('[data-ribbon-field="find"]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, query);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  const start = performance.now();
  const stop = searchStore.subscribe(() => {
    const s = searchStore.get();
    const result = s.results.get(documentStore.get().documents[0].id);
    if (result?.query !== query || s.progress !== null) return;
    stop();
    resolve({ ms: performance.now() - start, hits: result.hits.length });
  });
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
}))`;

const refFind = `(query) => (${measure})(() => window.__ref.findAll(query))`;

async function run(context, name) {
  const v = target.viewer(name);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  for (const script of v.init) await page.addInitScript(script);
  const result = { problems };
  try {
    await page.goto(v.url(target.origin(name), { x: 300, y: 140, width: 960, height: 640 }));
    await page.waitForFunction(() => window.__bench.painted[1]?.length > 0, null, { timeout: 60_000, polling: "raf" });
    await page.waitForFunction(v.settled, null, { timeout: 60_000, polling: 50 });
    // A search shows the results panel; showing it first keeps the thumbnails' drawing out of the figures.
    if (target.isOurs(name)) await page.evaluate(() => void window.__nivra.documentStore.set((s) => ({ ...s, sidebarTab: "search" })));
    await sleep(1500);
    const find = target.isOurs(name) ? oursFind : refFind;
    const heap = () => page.evaluate(() => (window.gc?.(), performance.memory.usedJSHeapSize));
    const heapBefore = await heap();
    result.first = await page.evaluate(`(${find})(${JSON.stringify(FIRST)})`);
    await sleep(300);
    result.second = await page.evaluate(`(${find})(${JSON.stringify(SECOND)})`);
    result.heapGrowth = (await heap()) - heapBefore;
  } catch (error) {
    result.error = String(error?.message ?? error).split("\n")[0];
  } finally {
    await page.close();
  }
  return result;
}

const browser = await launch();
const results = { ours: [], reference: [] };
const ms = (t) => `${Math.round(t)} ms`;
const MB = (b) => `${(b / 2 ** 20).toFixed(1)} MB`;
try {
  console.log(`document: ${pdfPath} (${(pdfBytes.length / 2 ** 20).toFixed(1)} MB); "${FIRST}" then "${SECOND}"; ${REPS} repetitions`);
  for (const name of ["ours", "reference"]) {
    const r = await run(browser.context, name);
    if (r.error) console.log(`warm-up ${name}: ${r.error}`);
  }
  for (let rep = 0; rep < REPS; rep++) {
    const order = rep % 2 === 0 ? ["ours", "reference"] : ["reference", "ours"];
    for (const name of order) {
      const r = await run(browser.context, name);
      results[name].push(r);
      console.log(
        `rep ${rep + 1} ${(name === "ours" ? name : target.other).padEnd(9)}: ` +
          (r.error
            ? `ERROR ${r.error}`
            : `first ${ms(r.first.ms)} (${r.first.hits} hits, longest frame ${ms(r.first.worstFrame)}), ` +
              `second ${ms(r.second.ms)} (${r.second.hits} hits, longest frame ${ms(r.second.worstFrame)}), ` +
              `heap growth ${MB(r.heapGrowth)}`) +
          (r.problems.length ? ` [page errors: ${r.problems.slice(0, 3).join(" | ")}]` : ""),
      );
    }
  }
} finally {
  await browser.close();
  target.close();
}

const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};
const figures = [
  ["first search, all pages", (r) => r.first?.ms, ms],
  ["second search, another word", (r) => r.second?.ms, ms],
  ["longest frame during the first search", (r) => r.first?.worstFrame, ms],
  ["JS heap kept after both searches", (r) => r.heapGrowth, MB],
];
console.log(`medians of ${REPS}:`);
for (const [label, pick, format] of figures) {
  const a = median(results.ours.map(pick));
  const b = median(results.reference.map(pick));
  console.log(`${label}: ours ${format(a)}, ${target.other} ${format(b)}, ratio ${(a / b).toFixed(3)}`);
}
const secondOurs = median(results.ours.map((r) => r.second?.ms));
const firstRef = median(results.reference.map((r) => r.first?.ms));
console.log(`second search against the ${target.other}'s first: ratio ${(secondOurs / firstRef).toFixed(3)}`);
