// Our page view against pdf.js's own viewer on a 1,000+ page text document, in headless Chromium
// and in WebKitGTK's MiniBrowser (the engine users see): first page painted, a jump to the
// middle, and memory over a full scroll-through.
// Usage: node bench.mjs <ui/dist> <reference build> <document.pdf>
// NIVRA_BENCH_ENGINES: "chromium" (default), "webkit" or "chromium,webkit".
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, memoryOf, rendererPids, targets, VIEWPORT } from "./harness.mjs";
import { launchWebKit } from "./webkit.mjs";

const [dist, refRoot, pdfPath] = process.argv.slice(2);
const here = fileURLToPath(new URL(".", import.meta.url));
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const PAUSE_MS = Number(process.env.NIVRA_BENCH_PAUSE_MS ?? 30);
// NIVRA_BENCH_SCROLL=0 measures the first page and the jump only (minutes instead of most of an hour).
const SCROLL = process.env.NIVRA_BENCH_SCROLL !== "0";
// How long both viewers rest once every page size is known, before the jump.
const SETTLE_PAUSE_MS = Number(process.env.NIVRA_BENCH_SETTLE_MS ?? 500);
const shots = join(here, ".build/shots");
const pdfBytes = await readFile(pdfPath);
const ENGINES = (process.env.NIVRA_BENCH_ENGINES ?? "chromium").split(",").map((e) => e.trim()).filter(Boolean);
const target = await targets(dist, refRoot, pdfBytes, { injectScripts: ENGINES.includes("webkit") });

// ---- one run -----------------------------------------------------------------------------------
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let paneBox = null;

/** A browser for the runs: pages to load, and the processes whose memory a page's run counts. */
async function openEngine(engine) {
  if (engine === "webkit") {
    const webkit = await launchWebKit();
    return {
      engine,
      newPage: async () => {
        const page = await webkit.newPage();
        return { page, pids: async () => page.webProcesses() };
      },
      close: webkit.close,
    };
  }
  const { context, profile, close } = await launch();
  return {
    engine,
    newPage: async (v) => {
      const before = new Set(await rendererPids(profile));
      const page = await context.newPage();
      for (const script of v.init) await page.addInitScript(script);
      return { page, pids: async () => (await rendererPids(profile)).filter((p) => !before.has(p)) };
    },
    close,
  };
}

async function run(browser, name, { scroll, shot }) {
  const v = target.viewer(name);
  const { page, pids: pagePids } = await browser.newPage(v);
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  const url = v.url(target.origin(name), paneBox);
  const result = { problems };
  const shotName = (what) => join(shots, `${browser.engine}-${name}-${what}.png`);
  try {
    await page.goto(url);
    let pids = await pagePids();
    await page.waitForFunction(() => window.__bench.painted[1]?.length > 0, null, { timeout: 60_000, polling: "raf" });
    result.firstPaint = await page.evaluate(() => window.__bench.painted[1][0]);
    result.firstCanvas = await page.evaluate((sel) => {
      const c = document.querySelector(sel);
      return c ? `${c.width}x${c.height}` : "none";
    }, v.pageCanvas(1));
    if (name === "ours") {
      paneBox ??= await page.evaluate((sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
      }, v.pane);
    }

    const settleStart = Date.now();
    await page.waitForFunction(v.settled, null, { timeout: 60_000, polling: 50 });
    result.settleMs = Date.now() - settleStart;
    await sleep(SETTLE_PAUSE_MS);

    const count = await page.evaluate(v.pageCount);
    const target = Math.floor(count / 2);
    result.pageCount = count;
    result.target = target;
    const t0 = await page.evaluate(`(() => { const t = performance.now(); (${v.jump})(${target}); return t; })()`);
    await page.waitForFunction(
      ([n, t]) => (window.__bench.painted[n] ?? []).some((x) => x >= t),
      [target, t0],
      { timeout: 60_000, polling: "raf" },
    );
    result.jump = (await page.evaluate(([n, t]) => window.__bench.painted[n].find((x) => x >= t), [target, t0])) - t0;
    // Where the target page sits in the pane after the jump (px from the pane's top edge).
    result.jumpOffset = await page.evaluate(
      `(() => { const p = (${v.pageElement})(${target}).getBoundingClientRect(); const s = document.querySelector(${JSON.stringify(v.pane)}).getBoundingClientRect(); return Math.round(p.top - s.top); })()`,
    );
    if (shot) {
      await sleep(300);
      await page.screenshot({ path: shotName("jump") });
    }

    if (scroll) {
      await page.evaluate((sel) => (document.querySelector(sel).scrollTop = 0), v.pane);
      await sleep(500);
      const pausedAt = Date.now();
      const scrolled = await page.evaluate(
        async ([sel, pause]) => {
          const el = document.querySelector(sel);
          const started = performance.now();
          const paintedBefore = Object.keys(window.__bench.painted).length;
          let steps = 0;
          while (el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
            el.scrollTop += el.clientHeight;
            steps++;
            await new Promise((r) => setTimeout(r, pause));
            window.__bench.sample();
          }
          return { steps, ms: performance.now() - started, height: el.scrollHeight, paintedBefore };
        },
        [v.pane, PAUSE_MS],
      );
      result.scroll = { ...scrolled, wallMs: Date.now() - pausedAt };
      // Renders still queued when the scrolling stops: wait until the last page shows.
      const stopped = Date.now();
      await page
        .waitForFunction(`(${v.shown})(${count})`, null, { timeout: 60_000, polling: 100 })
        .catch(() => undefined);
      result.lastPageMs = Date.now() - stopped;
      await sleep(1000);
      if (shot) await page.screenshot({ path: shotName("end") });
      Object.assign(
        result,
        await page.evaluate(() => {
          const canvases = [...document.querySelectorAll("canvas")].filter((c) => c.width > 0 && c.height > 0);
          return {
            pagesPainted: Object.keys(window.__bench.painted).length,
            liveCanvases: canvases.length,
            canvasMPixels: canvases.reduce((s, c) => s + c.width * c.height, 0) / 1e6,
            domNodes: document.getElementsByTagName("*").length,
            textSpans: document.querySelectorAll(".nv-text-layer span, .textLayer span").length,
          };
        }),
      );
    }
    // WebKit has no JS heap figure: its process memory stands for it.
    result.heapPeak = (await page.evaluate(() => (window.__bench.sample(), window.__bench.heapPeak))) || NaN;
    result.heapAfterGc = await page.evaluate(() => (window.gc?.(), performance.memory?.usedJSHeapSize ?? NaN));
    if (pids.length === 0) pids = await pagePids();
    // The page's renderer: the one that appeared with it, the largest if several did.
    const mems = await Promise.all(pids.map((pid) => memoryOf(pid).then((m) => ({ pid, ...m }), () => null)));
    const mem = mems.filter(Boolean).sort((a, b) => b.rss - a.rss)[0];
    result.rendererPid = mem?.pid;
    result.rss = mem?.rss ?? NaN;
    result.hwm = mem?.hwm ?? NaN;
  } catch (error) {
    result.error = String(error?.message ?? error).split("\n")[0];
  } finally {
    await page.close();
  }
  return result;
}

// ---- the run ----------------------------------------------------------------------------------
await mkdir(shots, { recursive: true });

const MB = (b) => (Number.isFinite(b) ? `${(b / 2 ** 20).toFixed(0)} MB` : "n/a");
const ms = (t) => (Number.isFinite(t) ? `${Math.round(t)} ms` : "n/a");
const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};
const figures = [
  ["first page painted", (r) => r.firstPaint, ms],
  ["jump to middle page painted", (r) => r.jump, ms],
  ["peak JS heap (main thread)", (r) => r.heapPeak, MB],
  ["peak renderer process memory (VmHWM)", (r) => r.hwm, MB],
  ["renderer memory after scroll-through (VmRSS)", (r) => r.rss, MB],
  ["scroll-through time", (r) => r.scroll?.ms, ms],
  ["last page shown after the scrolling stops", (r) => r.lastPageMs, ms],
  ["elements after the scroll-through", (r) => r.domNodes, (n) => (Number.isFinite(n) ? String(n) : "n/a")],
];

console.log(`document: ${pdfPath} (${(pdfBytes.length / 2 ** 20).toFixed(1)} MB); ${REPS} repetitions, scroll pause ${PAUSE_MS} ms; engines ${ENGINES.join(", ")}`);
const summary = {};
try {
  for (const engine of ENGINES) {
    const browser = await openEngine(engine);
    const results = { ours: [], reference: [] };
    paneBox = null;
    try {
      // Warm-up, not counted: the OS file cache, and the pane size the reference copies.
      for (const name of ["ours", "reference"]) {
        const r = await run(browser, name, { scroll: false, shot: false });
        if (r.error) console.log(`${engine} warm-up ${name}: ${r.error}`);
      }
      if (!paneBox) throw new Error(`${engine}: our page showed no pane`);
      console.log(`${engine}: pane ${paneBox.width}x${paneBox.height} at ${paneBox.x},${paneBox.y} in a ${VIEWPORT.width}x${VIEWPORT.height} window`);
      for (let rep = 0; rep < REPS; rep++) {
        const order = rep % 2 === 0 ? ["ours", "reference"] : ["reference", "ours"];
        for (const name of order) {
          const r = await run(browser, name, { scroll: SCROLL, shot: rep === 0 });
          results[name].push(r);
          const s = r.scroll;
          console.log(
            `${engine} rep ${rep + 1} ${(name === "ours" ? name : target.other).padEnd(9)}: ` +
              (r.error
                ? `ERROR ${r.error}`
                : `first page ${ms(r.firstPaint)} (canvas ${r.firstCanvas}), all pages known +${r.settleMs} ms, ` +
                  `jump to ${r.target}/${r.pageCount} ${ms(r.jump)} (page top at ${r.jumpOffset} px), ` +
                  (s ? `scroll ${s.steps} steps in ${ms(s.ms)}, last page shown ${ms(r.lastPageMs)} after, ${r.pagesPainted} pages painted, ` : "") +
                  `heap peak ${MB(r.heapPeak)} (after gc ${MB(r.heapAfterGc)}), renderer peak ${MB(r.hwm)} now ${MB(r.rss)}` +
                  (s ? `, ${r.liveCanvases} live canvases ${r.canvasMPixels.toFixed(1)} Mpx, ${r.domNodes} elements, ${r.textSpans} text spans` : "")) +
              (r.problems.length ? ` [page errors: ${r.problems.slice(0, 3).join(" | ")}]` : ""),
          );
        }
      }
    } catch (error) {
      console.log(`${engine}: ${error?.message ?? error}`);
    } finally {
      await browser.close();
    }
    summary[engine] = figures.map(([label, pick, format]) => {
      const a = median(results.ours.map(pick));
      const b = median(results.reference.map(pick));
      return { label, ours: format(a), other: format(b), ratio: Number.isFinite(a / b) ? (a / b).toFixed(2) : "n/a" };
    });
    console.log(`${engine}, medians of ${REPS}:`);
    for (const f of summary[engine]) console.log(`${f.label}: ours ${f.ours}, ${target.other} ${f.other}, ratio ${f.ratio}`);
  }
} finally {
  target.close();
}

if (ENGINES.length > 1) {
  // Side by side: one line per figure, each engine's ours / other (ratio).
  console.log(`side by side, medians of ${REPS} (ours / ${target.other}, ratio):`);
  console.log(["figure", ...ENGINES].join(" | "));
  figures.forEach(([label], i) => {
    console.log([label, ...ENGINES.map((e) => { const f = summary[e]?.[i]; return f ? `${f.ours} / ${f.other} (${f.ratio})` : "n/a"; })].join(" | "));
  });
}
