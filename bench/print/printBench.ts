// Prints a 300-page document at 300 dpi from the real app to a queue of a private CUPS server,
// then `lp` of the same file to the same queue, and reports times, peak memory and the longest
// frame the page drew while printing. Run by bench/print/run.sh.
import { execFile, execFileSync } from "node:child_process";
import { copyFile, readFile } from "node:fs/promises";
import { join } from "node:path";
import { startHost, webProcessesOf, xdotool, type HostSession } from "../../ui/e2e/hostSession";

const [server, pdf, pages] = [process.env.BENCH_SERVER!, process.env.BENCH_PDF!, Number(process.env.BENCH_PAGES)];
const cupsEnv = { ...process.env, CUPS_SERVER: join(server, "cups.sock") };

async function until<T>(probe: () => Promise<T>, ok: (v: T) => boolean, what: string, ms = 3_000_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (ok(v)) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const run = (cmd: string, args: string[]) =>
  new Promise<string>((resolve, reject) =>
    execFile(cmd, args, { env: cupsEnv, maxBuffer: 1 << 24 }, (e, out) => (e ? reject(e) : resolve(out))),
  );

/** The job's state as the server answers it. */
async function jobState(job: number): Promise<string> {
  const uri = `ipp://${encodeURIComponent(join(server, "cups.sock"))}/jobs/${job}`;
  const text = await run("ipptool", ["-tv", uri, join(server, "job.test")]);
  return /job-state \(enum\) = (\S+)/.exec(text)?.[1] ?? "";
}
const finished = (job: number) => until(() => jobState(job), (s) => ["completed", "canceled", "aborted"].includes(s), `job ${job}`);

async function newestJob(): Promise<number> {
  const log = await readFile(join(server, "log", "error_log"), "utf8").catch(() => "");
  return Math.max(0, ...[...log.matchAll(/\[Job (\d+)\]/g)].map((m) => Number(m[1])));
}

/** Peak resident memory, in MB, of a process since it started. */
function peakMb(pid: number): number {
  try {
    const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
    return Math.round(Number(/VmHWM:\s+(\d+)/.exec(status)![1]) / 1024);
  } catch {
    return 0;
  }
}

/**
 * Samples the resident memory of `pids` every 100 ms until stopped; answers each one's largest,
 * in MB, and the web process's resident memory over time, which tells growth from a steady peak.
 */
function sampler(pids: () => number[], web: () => number[]) {
  const most = new Map<number, number>();
  const timeline: [number, number][] = [];
  const start = Date.now();
  const rss = (pid: number) => {
    try {
      const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
      return Math.round(Number(/VmRSS:\s+(\d+)/.exec(status)![1]) / 1024);
    } catch {
      return 0; // gone
    }
  };
  const timer = setInterval(() => {
    for (const pid of pids()) most.set(pid, Math.max(most.get(pid) ?? 0, rss(pid)));
    timeline.push([Date.now() - start, Math.max(0, ...web().map(rss))]);
  }, 100);
  return () => {
    clearInterval(timer);
    return { most, timeline };
  };
}

let host: HostSession;

beforeAll(async () => {
  host = await startHost({ args: ["book.pdf"], prepare: (dir) => copyFile(pdf, join(dir, "book.pdf")) });
  await until(() => host.run<number>("return document.querySelectorAll('[data-doc-tabs] [role=tab]').length;"), (n) => n === 1, "the tab");
});

afterAll(async () => {
  await host?.close();
});

const labelled = (text: string) =>
  `[...document.querySelectorAll('.print-dialog label')].find((l) => l.firstChild?.textContent === ${JSON.stringify(text)} || l.textContent === ${JSON.stringify(text)}).querySelector('input, select')`;

it(`prints ${pages} pages at 300 dpi against lp of the same file`, async () => {
  await host.run("document.activeElement?.blur?.(); document.body.focus();");
  await xdotool(host, "key", "ctrl+p");
  await until(() => host.run<string>(`return ${labelled("Paper size")}?.selectedOptions[0]?.textContent ?? "";`).catch(() => ""), (v) => v === "A4", "the papers");
  await host.run(`
    const choose = (el, value) => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("change", { bubbles: true }));
    };
    choose(${labelled("Quality")}, "300");
    ${labelled("All")}.click();
    ${labelled("Document only")}.click();
  `);
  await until(() => host.run<string>("return document.querySelector('.print-pager span').textContent;"), (t) => t.endsWith(` of ${pages}`), "the sheets");
  await until(() => host.run<boolean>(`return ${labelled("Quality")}.value === "300";`), (v) => v, "300 dpi");

  // The longest gaps between two frames while printing, measured in the page, with when they were.
  await host.run(`
    window.__frames = { gaps: [], last: performance.now(), on: true };
    const tick = (t) => {
      const f = window.__frames;
      if (t - f.last > 100) f.gaps.push([f.last, t]);
      f.last = t;
      if (f.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  `);
  const web = () => webProcessesOf(host.pid);
  const webBefore = Math.max(0, ...web().map(peakMb));
  const stop = sampler(() => [host.pid, ...web()], web);
  const before = await newestJob();
  const started = Date.now();
  await host.run(`[...document.querySelectorAll('.print-dialog button')].find((b) => b.textContent === "Print").click();`);
  const outcome = await until(
    () => host.run<string>("return [...document.querySelectorAll('.toast')].map((t) => t.textContent).join(' ');"),
    (t) => t.includes(`Sent ${pages} pages`) || /fail|could not|error/i.test(t),
    "the job to be sent",
  );
  const sent = (Date.now() - started) / 1000;
  // Each step of each page is a performance measure ("print render", …): their totals, and the
  // steps that overlap the longest frames, which tell where a stall comes from.
  const timing = await host.run<{ steps: Record<string, [number, number, number]>; stalls: string[]; over: number; longest: number }>(`
    const f = window.__frames;
    f.on = false;
    const measures = performance.getEntriesByType("measure").filter((m) => m.name.startsWith("print "));
    const steps = {};
    for (const m of measures) {
      const s = (steps[m.name.slice(6)] ??= [0, 0, 0]);
      s[0] += 1;
      s[1] += m.duration;
      s[2] = Math.max(s[2], m.duration);
    }
    const gaps = f.gaps.sort((a, b) => (b[1] - b[0]) - (a[1] - a[0]));
    const stalls = gaps.slice(0, 5).map(([from, to]) => Math.round(to - from) + " ms: " +
      measures.filter((m) => m.startTime < to && m.startTime + m.duration > from).map((m) => m.name.slice(6) + " " + Math.round(m.duration)).join(", "));
    return { steps, stalls, over: gaps.length, longest: gaps.length ? gaps[0][1] - gaps[0][0] : 0 };
  `);
  const longest = timing.longest;
  const { most: samples, timeline } = stop();
  const job = await newestJob();
  expect(job).toBeGreaterThan(before);
  const state = await finished(job);
  const done = (Date.now() - started) / 1000;
  const hostPeak = Math.max(peakMb(host.pid), samples.get(host.pid) ?? 0);
  const webPeak = Math.max(0, ...web().map(peakMb), ...web().map((p) => samples.get(p) ?? 0));
  let printed = "no";
  try {
    printed = /Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [join(server, "out", "color.pdf")], { encoding: "utf8" }))?.[1] ?? "no";
  } catch {
    console.log(`the app said: ${outcome}`);
    const log = await readFile(join(server, "log", "error_log"), "utf8").catch(() => "");
    console.log(log.split("\n").filter((l) => l.includes(`[Job ${job}]`) && /^[EW]|abort|cancel|stop/i.test(l)).slice(-10).join("\n"));
  }

  // The same file through lp: accepted when lp returns, done when the job is.
  const lpStart = Date.now();
  const lpOut = await run("lp", ["-d", "nivra-color", pdf]);
  const lpSent = (Date.now() - lpStart) / 1000;
  const lpJob = Number(/nivra-color-(\d+)/.exec(lpOut)?.[1] ?? (await newestJob()));
  const lpState = await finished(lpJob);
  const lpDone = (Date.now() - lpStart) / 1000;

  const line = (what: string, ours: number, theirs: number, unit: string) =>
    console.log(`${what}: ours ${ours.toFixed(1)} ${unit}, lp ${theirs.toFixed(1)} ${unit}, ratio ${(ours / theirs).toFixed(2)}`);
  console.log(`printed ${printed} pages (job ${state}); lp job ${lpState}`);
  line("until CUPS has the whole job", sent, lpSent, "s");
  line("until the job is done", done, lpDone, "s");
  console.log(`peak memory: host ${hostPeak} MB, web process ${webPeak} MB (web process peak before printing ${webBefore} MB)`);
  // The largest web process figure in each tenth of the printing time.
  const tenths = Array.from({ length: 10 }, (_, i) =>
    Math.max(0, ...timeline.filter(([t]) => Math.floor((t / (sent * 1000)) * 10) === i).map(([, mb]) => mb)),
  );
  console.log(`peak memory of the web process by tenth of the job: ${tenths.join(", ")} MB`);
  console.log(`longest frame while printing: ${Math.round(longest)} ms (${timing.over} frames over 100 ms; the longest with the steps they overlap:)`);
  for (const stall of timing.stalls) console.log(`  stall ${stall}`);
  for (const [step, [count, total, most]] of Object.entries(timing.steps)) {
    console.log(`step ${step}: ${count} times, total ${(total / 1000).toFixed(1)} s, mean ${Math.round(total / count)} ms, longest ${Math.round(most)} ms`);
  }
});
