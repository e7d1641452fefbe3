// Our "find all" against pdf.js's PDFFindController on a 1,000+ page text document, in one headless
// Chromium: a first search started 1 s and 10 s after the page starts loading (ours reads page
// texts in the background once the first page shows), then a second search for another word.
// Usage: node bench.mjs <ui/dist> <reference build> <document.pdf>
import { readFile, rm } from "node:fs/promises";
import { launch, targets, viewers } from "../viewer/harness.mjs";
import { launchWebKit, withInitScripts } from "./webkit.mjs";

const [distArg, refArg, pdfPath] = process.argv.slice(2);
// NIVRA_BENCH_ENGINE=webkit: the same runs in WebKitGTK's MiniBrowser instead of Chromium.
const WEBKIT = process.env.NIVRA_BENCH_ENGINE === "webkit";
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const FIRST = process.env.NIVRA_BENCH_FIRST ?? "culture";
const SECOND = process.env.NIVRA_BENCH_SECOND ?? "piracy";
const pdfBytes = await readFile(pdfPath);
// WebDriver has no init scripts: the pages in WebKit get theirs from copies of the builds.
const copies = [];
const prepared = async (root, scripts) => (WEBKIT ? (copies.push(await withInitScripts(root, scripts)), copies.at(-1)) : root);
const dist = await prepared(distArg, viewers.ours.init);
const refRoot = await prepared(refArg, viewers.reference.init);
if (process.env.NIVRA_BENCH_BASELINE) process.env.NIVRA_BENCH_BASELINE = await prepared(process.env.NIVRA_BENCH_BASELINE, viewers.ours.init);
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

// Runs in the page from the moment the document shows: the longest gap between two animation
// frames until the search starts, the time the page texts are read in the background.
const watchFrames = `(() => {
  const w = (window.__bench.frames = { last: performance.now(), worst: 0, running: true });
  const frame = (t) => { w.worst = Math.max(w.worst, t - w.last); w.last = t; if (w.running) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
})()`;
const stopFrames = `(() => {
  const w = window.__bench.frames;
  w.running = false;
  return Math.max(w.worst, performance.now() - w.last);
})()`;

/** One page load: the first search starts `openFor` ms after the page started loading (or once it shows, if later). */
async function run(context, name, openFor) {
  const v = target.viewer(name);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  for (const script of v.init) await page.addInitScript(script);
  const result = { problems };
  try {
    await page.goto(v.url(target.origin(name), { x: 300, y: 140, width: 960, height: 640 }));
    // A search shows the results panel; showing it first keeps the thumbnails' drawing out of the figures.
    if (target.isOurs(name)) {
      await page.waitForFunction(() => window.__nivra?.documentStore.get().documents.length > 0, null, { timeout: 60_000, polling: "raf" });
      await page.evaluate(() => void window.__nivra.documentStore.set((s) => ({ ...s, sidebarTab: "search" })));
    }
    await page.waitForFunction(() => window.__bench.painted[1]?.length > 0, null, { timeout: 60_000, polling: "raf" });
    // The forced collection's pause comes before the frames are watched.
    const heap = WEBKIT ? async () => (await page.memory()).rss : () => page.evaluate(() => (window.gc?.(), performance.memory.usedJSHeapSize));
    const heapShown = openFor > 5000 ? await heap() : NaN;
    await page.evaluate(watchFrames);
    result.shownAt = await page.evaluate(() => window.__bench.painted[1][0]);
    // Settled: every page's size is known (ours replaces its size list once).
    await page.waitForFunction(v.settled, null, { timeout: 60_000, polling: 20 });
    await page.waitForFunction((t) => performance.now() >= t, openFor, { timeout: 60_000, polling: 20 });
    result.startedAt = await page.evaluate(() => performance.now());
    result.openFrame = await page.evaluate(stopFrames);
    const find = target.isOurs(name) ? oursFind : refFind;
    result.first = await page.evaluate(`(${find})(${JSON.stringify(FIRST)})`);
    await sleep(300);
    result.second = await page.evaluate(`(${find})(${JSON.stringify(SECOND)})`);
    result.heapKept = (await heap()) - heapShown;
    if (WEBKIT) result.peak = (await page.memory()).hwm;
  } catch (error) {
    result.error = String(error?.message ?? error).split("\n")[0];
  } finally {
    await page.close();
  }
  return result;
}

const browser = WEBKIT ? await launchWebKit() : await launch();
const ms = (t) => `${Math.round(t)} ms`;
const MB = (b) => `${(b / 2 ** 20).toFixed(1)} MB`;
// The first search 1 s after opening (little time for reading ahead) and after 10 s (time to read all).
const DELAYS = [1000, 10_000];
const results = Object.fromEntries(DELAYS.map((d) => [d, { ours: [], reference: [] }]));
try {
  console.log(`${WEBKIT ? "WebKitGTK MiniBrowser" : "Chromium"}; document: ${pdfPath} (${(pdfBytes.length / 2 ** 20).toFixed(1)} MB); "${FIRST}" then "${SECOND}"; ${REPS} repetitions`);
  for (const name of ["ours", "reference"]) {
    const r = await run(browser.context, name, 0);
    if (r.error) console.log(`warm-up ${name}: ${r.error}`);
  }
  for (let rep = 0; rep < REPS; rep++) {
    for (const delay of DELAYS) {
      const order = rep % 2 === 0 ? ["ours", "reference"] : ["reference", "ours"];
      for (const name of order) {
        const r = await run(browser.context, name, delay);
        results[delay][name].push(r);
        console.log(
          `rep ${rep + 1} at ${delay / 1000} s ${(name === "ours" ? name : target.other).padEnd(9)}: ` +
            (r.error
              ? `ERROR ${r.error}`
              : `shown ${ms(r.shownAt)}, search from ${ms(r.startedAt)}: first ${ms(r.first.ms)} (${r.first.hits} hits, longest frame ${ms(r.first.worstFrame)}), ` +
                `second ${ms(r.second.ms)} (${r.second.hits} hits), longest frame before the search ${ms(r.openFrame)}` +
                (Number.isFinite(r.heapKept) ? `, ${WEBKIT ? "web process grew" : "heap kept"} ${MB(r.heapKept)}` : "") +
                (r.peak ? `, web process peak ${MB(r.peak)}` : "")) +
            (r.problems.length ? ` [page errors: ${r.problems.slice(0, 3).join(" | ")}]` : ""),
        );
      }
    }
  }
} finally {
  await browser.close();
  target.close();
  for (const copy of copies) await rm(copy, { recursive: true, force: true });
}

const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};
const figures = [
  [1000, "first search started 1 s after opening", (r) => r.first?.ms, ms],
  [10_000, "first search started 10 s after opening", (r) => r.first?.ms, ms],
  [10_000, "second search, another word", (r) => r.second?.ms, ms],
  [10_000, "longest frame while the document is open, before the search", (r) => r.openFrame, ms],
  [1000, "longest frame during the search started at 1 s", (r) => r.first?.worstFrame, ms],
  [10_000, WEBKIT ? "web process growth (VmRSS) from the first paint to after both searches" : "JS heap kept from the first paint to after both searches", (r) => r.heapKept, MB],
  ...(WEBKIT ? [[10_000, "web process peak (VmHWM)", (r) => r.peak, MB]] : []),
];
console.log(`medians of ${REPS}:`);
for (const [delay, label, pick, format] of figures) {
  const a = median(results[delay].ours.map(pick));
  const b = median(results[delay].reference.map(pick));
  console.log(`${label}: ours ${format(a)}, ${target.other} ${format(b)}, ratio ${(a / b).toFixed(3)}`);
}
// The reference reads no text before its first search: its first search is the one to beat.
const refFirst = median(results[1000].reference.map((r) => r.first?.ms));
for (const delay of DELAYS) {
  const a = median(results[delay].ours.map((r) => r.first?.ms));
  console.log(`ours at ${delay / 1000} s against the ${target.other}'s first search at 1 s: ratio ${(a / refFirst).toFixed(3)}`);
}
