// The longest main-thread block while the app opens a large signed file and verifies it: the
// built app in headless Chromium with the viewer benchmark's stand-in host, long tasks recorded
// from the first script until the open summary announces the signature.
// Usage: node blockBench.mjs <ui/dist> <signed.pdf>
import { readFileSync, statSync } from "node:fs";
import { commonInit, launch, oursInit, serve } from "../viewer/harness.mjs";

const [dist, pdfPath] = process.argv.slice(2);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const pdfBytes = readFileSync(pdfPath);
const server = await serve(dist, dist, pdfBytes);

// Every long task (over 50 ms) with its start, and when the document record appeared.
const observe = `(() => {
  const bench = window.__bench;
  bench.tasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) bench.tasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
})();`;

const runs = [];
for (let i = 0; i < REPS; i++) {
  const browser = await launch();
  try {
    const page = await browser.context.newPage();
    for (const script of [commonInit, oursInit, observe]) await page.addInitScript(script);
    await page.goto(`${server.origin}/`);
    const opened = await page.waitForFunction(() => (window.__nivra?.documentStore.get().documents.length ?? 0) > 0 && performance.now(), null, { timeout: 120_000, polling: 20 });
    const openedAt = await opened.jsonValue();
    await page.getByText("Digitally signed document", { exact: false }).first().waitFor({ timeout: 300_000 });
    const doneAt = await page.evaluate(() => performance.now());
    const tasks = await page.evaluate(() => window.__bench.tasks);
    const during = tasks.filter((t) => t.start + t.duration >= openedAt && t.start <= doneAt);
    const longest = (list) => list.reduce((m, t) => (t.duration > m.duration ? t : m), { start: 0, duration: 0 });
    runs.push({ all: longest(tasks), verifying: longest(during), count: during.length, span: doneAt - openedAt });
  } finally {
    await browser.close();
  }
}
server.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (statSync(pdfPath).size / 1048576).toFixed(1);
console.log(`main-thread blocks while opening and verifying ${pdfPath} (${mb} MB), median of ${REPS}`);
console.log(`  longest block from the document's record to the summary toast: ${median(runs.map((r) => r.verifying.duration)).toFixed(0)} ms (${median(runs.map((r) => r.count))} long tasks over ${median(runs.map((r) => r.span)).toFixed(0)} ms)`);
console.log(`  longest block of the whole start, page load included: ${median(runs.map((r) => r.all.duration)).toFixed(0)} ms`);
console.log(`  per run: ${runs.map((r) => `${r.verifying.duration.toFixed(0)} ms at ${r.verifying.start.toFixed(0)}`).join("; ")}`);
