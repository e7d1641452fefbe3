// OCR in the real app under Xvfb beside native tesseract on the same 300 dpi pictures, in the same
// run: seconds per page on one worker (vie+eng and eng), engine load, where the time goes, peak
// memory of the web process, the longest frame the page drew while recognizing, and ten pages on
// the app's two workers against native one page after another. Run by bench/ocr/run.sh app.
import { execFileSync, spawnSync } from "node:child_process";
import { copyFile } from "node:fs/promises";
import { join } from "node:path";
import { startHost, webProcessesOf, type HostSession } from "../../ui/e2e/hostSession";

const out = process.env.BENCH_DIR!;
const SINGLE = Number(process.env.NIVRA_BENCH_PAGES ?? 3);

async function until<T>(probe: () => Promise<T>, ok: (v: T) => boolean, what: string, ms = 1_800_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (ok(v)) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    // Every look runs on the page's main thread, so look rarely; the figures are the page's own.
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** Samples the resident memory of `pids` until stopped; answers the largest sum seen, in MB. */
function sampler(pids: () => number[]) {
  let most = 0;
  const timer = setInterval(() => {
    let sum = 0;
    for (const pid of pids()) {
      try {
        const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
        sum += Number(/VmRSS:\s+(\d+)/.exec(status)![1]) / 1024;
      } catch {
        // gone
      }
    }
    most = Math.max(most, sum);
  }, 100);
  return () => {
    clearInterval(timer);
    return Math.round(most);
  };
}

interface Measure {
  name: string;
  start: number;
  duration: number;
  page: number | null;
}

interface RunFigures {
  /** From Recognize to the done toast, in the page's clock. */
  total: number;
  measures: Measure[];
  longestFrame: { gap: number; at: number };
  /** Gaps between frames above 50 ms, each with its start. */
  gaps: [number, number][];
  clicked: number;
  peakMb: number;
}

async function open(file: string): Promise<HostSession> {
  const host = await startHost({ args: ["doc.pdf"], prepare: (dir) => copyFile(file, join(dir, "doc.pdf")) });
  await until(() => host.run<number>("return window.__nivra?.documentStore.get().documents.length ?? 0;"), (n) => n === 1, "the document");
  await until(() => host.run<boolean>("return !!document.querySelector('.nv-page canvas.nv-bitmap');"), (v) => v, "the first page");
  return host;
}

/** One OCR run through the dialog: `pages` as typed into its page field, the language chosen. */
async function ocr(host: HostSession, pages: string, language: string): Promise<RunFigures> {
  await host.run(`document.querySelector('button[aria-label="OCR"]').click();`);
  await until(() => host.run<boolean>(`return !!document.querySelector('[role=dialog][aria-label="Recognize Text (OCR)"]');`), (v) => v, "the dialog");
  await host.run(
    `const dialog = document.querySelector('[role=dialog]');
    const field = dialog.querySelector('input[type=text]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, args[0]);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    const select = dialog.querySelector('select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, args[1]);
    select.dispatchEvent(new Event("change", { bubbles: true }));`,
    pages,
    language,
  );
  await until(() => host.run<string>(`return document.querySelector('[role=dialog] select').value;`), (v) => v === language, "the language");
  const stop = sampler(() => [host.pid, ...webProcessesOf(host.pid)]);
  await host.run(`
    performance.clearMeasures();
    const f = (window.__frames = { gaps: [], longest: { gap: 0, at: 0 }, last: performance.now(), on: true, done: null });
    const tick = (t) => {
      const gap = t - f.last;
      if (gap > f.longest.gap) f.longest = { gap, at: f.last };
      if (gap > 50) f.gaps.push([Math.round(f.last), Math.round(gap)]);
      f.last = t;
      if (f.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    // Ends with a new toast or message of its own; the toast of a run before may still show.
    new MutationObserver((records, observer) => {
      const added = records.flatMap((r) => [...r.addedNodes]).map((n) => n.textContent ?? "").join(" ");
      if (!/OCR finished|OCR failed|No text was found/.test(added)) return;
      f.done = performance.now();
      f.on = false;
      observer.disconnect();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    f.clicked = performance.now();
    [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === "Recognize").click();
  `);
  await until(() => host.run<number | null>("return window.__frames.done;"), (v) => v !== null, "the run to end");
  const peakMb = stop();
  const said = await host.run<string>("return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? '';");
  if (said) throw new Error(`the run did not finish: ${said}`);
  const figures = await host.run<Omit<RunFigures, "peakMb">>(`
    const f = window.__frames;
    const measures = performance.getEntriesByType("measure").filter((m) => m.name.startsWith("nivra:ocr-"))
      .map((m) => ({ name: m.name.slice(10), start: m.startTime, duration: m.duration, page: m.detail ?? null }));
    return { total: f.done - f.clicked, measures, longestFrame: f.longest, gaps: f.gaps, clicked: f.clicked };
  `);
  // Let the page view settle on the new layer before the next run.
  await until(() => host.run<boolean>("return !document.querySelector('[role=dialog]');"), (v) => v, "the dialog to close");
  return { ...figures, peakMb };
}

/** Native tesseract on one thread: seconds for each picture, each read by its own process as the command line does. */
function native(prefix: string, language: string, pages: number[]): { seconds: number[]; peakMb: number } {
  const env = { ...process.env, OMP_THREAD_LIMIT: "1" };
  let peak = 0;
  const seconds = pages.map((page) => {
    const t = performance.now();
    const r = spawnSync("/usr/bin/time", ["-f", "%M", "tesseract", join(out, `${prefix}-${page}.pgm`), "-", "--dpi", "300", "--oem", "1", "-l", language], { env, encoding: "utf8" });
    peak = Math.max(peak, Number(r.stderr.trim().split("\n").pop()));
    return (performance.now() - t) / 1000;
  });
  return { seconds, peakMb: Math.round(peak / 1024) };
}

const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
const s = (ms: number) => (ms / 1000).toFixed(2);
const of = (run: RunFigures, name: string) => run.measures.filter((m) => m.name === name);

/** Which measured step, if any, was running on the page when its longest frame began. */
function blamed(run: RunFigures): string {
  const { at, gap } = run.longestFrame;
  const during = run.measures.filter((m) => m.start <= at + gap && m.start + m.duration >= at).map((m) => (m.page ? `${m.name} p${m.page}` : m.name));
  return during.length ? during.join(", ") : "none of the measured steps";
}

function frames(run: RunFigures): string {
  const over = (ms: number) => run.gaps.filter(([, g]) => g > ms).length;
  return `longest frame ${Math.round(run.longestFrame.gap)} ms at ${s(run.longestFrame.at - run.clicked)} s (during ${blamed(run)}); frames over 100 ms: ${over(100)}, over 250 ms: ${over(250)}`;
}

it("recognizes pages in the real app against native tesseract", async () => {
  for (const [prefix, language] of [["vi", "vie+eng"], ["en", "eng"]]) {
    const pages = Array.from({ length: SINGLE }, (_, i) => i + 1);
    const host = await open(join(out, `${prefix}-scan.pdf`));
    const runs: RunFigures[] = [];
    try {
      // One page a run, so one worker reads it.
      for (const page of pages) runs.push(await ocr(host, String(page), language));
    } finally {
      await host.close();
    }
    const theirs = native(prefix, language, pages);
    const load = runs.map((r) => of(r, "load")[0].duration);
    const render = runs.map((r) => of(r, "render")[0].duration);
    const recognize = runs.map((r) => of(r, "recognize")[0].duration);
    const write = runs.map((r) => of(r, "write")[0].duration);
    const page = runs.map((_, i) => render[i] + recognize[i]);
    const nativePage = (sum(theirs.seconds) / pages.length) * 1000;
    console.log(`${language}, ${pages.length} pages one at a time, one worker:`);
    console.log(`  seconds per 300 dpi page (render + recognize): ours ${s(sum(page) / pages.length)}, native ${s(nativePage)}, ratio ${(sum(page) / pages.length / nativePage).toFixed(2)}`);
    console.log(`  with the engine load of each run: ours ${s(sum(load.map((l, i) => l + page[i])) / pages.length)}, native (loads with every page) ${s(nativePage)}`);
    console.log(`  where a run's time goes (mean): engine load ${s(sum(load) / pages.length)}, rendering ${s(sum(render) / pages.length)}, recognition ${s(sum(recognize) / pages.length)}, writing the layer ${s(sum(write) / pages.length)}; Recognize to done ${s(sum(runs.map((r) => r.total)) / pages.length)}`);
    console.log(`  peak memory: app (host and web processes) ${Math.max(...runs.map((r) => r.peakMb))} MB; native ${theirs.peakMb} MB`);
    for (const [i, run] of runs.entries()) console.log(`  page ${pages[i]}: ${frames(run)}`);
  }

  const host = await open(join(out, "vi-scan.pdf"));
  let ten: RunFigures;
  try {
    ten = await ocr(host, "1-10", "vie+eng");
  } finally {
    await host.close();
  }
  const sequential = native("vi", "vie+eng", Array.from({ length: 10 }, (_, i) => i + 1));
  console.log("vie+eng, 10 pages on the app's two workers against native one page after another:");
  console.log(`  Recognize to done: ours ${s(ten.total)}, native ${sum(sequential.seconds).toFixed(2)}, ratio ${(ten.total / 1000 / sum(sequential.seconds)).toFixed(2)}`);
  console.log(`  engine load ${s(of(ten, "load")[0].duration)}, rendering ${s(sum(of(ten, "render").map((m) => m.duration)))} in all, recognition ${s(sum(of(ten, "recognize").map((m) => m.duration)))} over both workers, writing the layer ${s(of(ten, "write")[0].duration)}`);
  console.log(`  peak memory: app ${ten.peakMb} MB; native ${sequential.peakMb} MB`);
  console.log(`  ${frames(ten)}`);
  console.log(`native tesseract: ${execFileSync("tesseract", ["--version"], { encoding: "utf8" }).split("\n")[0]}`);
});
