// Start-up and memory of the real app under Xvfb, driven through WebKitWebDriver, beside the
// native floor (`mutool draw` of page 1) measured in the same run. Prints medians against the goals.
// Usage: node bench.mjs <binary> <book.pdf> <second.pdf>
import { spawn, spawnSync } from "node:child_process";
import { mkdtemp, mkdir, readFile, rm } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { call, childrenOf, freePort, startXvfb } from "../webDriver.mjs";

const [binary, book, second] = process.argv.slice(2);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 5);
// The second memory reading of an open book: this long after its first page.
const SETTLE_MS = 1500;
const MB = 1024 * 1024;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every look into the page runs on its main thread, so the driver looks rarely: the figures come
// from the page's own timestamps, never from when a look happened to see them.
const LOOK_MS = 250;

/** Polls `probe` until it answers something other than null or undefined. */
async function until(probe, what, ms = 60_000, every = LOOK_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== null && value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

/** VmHWM and VmRSS of the app's web content process, in bytes. */
async function webMemory(appPid) {
  const [pid] = childrenOf(appPid, "WebKitWebProces");
  if (!pid) throw new Error("no web process");
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? NaN) * 1024;
  return { hwm: kb("VmHWM"), rss: kb("VmRSS") };
}

/** One launch of the app with `args`, a driver attached to it, and its own empty profile. */
async function launch(display, args) {
  const root = await mkdtemp(join(tmpdir(), "nivra-startup-"));
  for (const d of ["work", "home"]) await mkdir(join(root, d));
  await mkdir(join(root, "runtime"), { mode: 0o700 });
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: join(root, "runtime"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    HOME: join(root, "home"),
    NO_AT_BRIDGE: "1",
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const inspector = `127.0.0.1:${await freePort()}`;
  const started = Date.now();
  const app = spawn(binary, ["--automation", ...args], {
    cwd: join(root, "work"),
    env: { ...env, WEBKIT_INSPECTOR_SERVER: inspector },
    stdio: "ignore",
  });
  const exited = new Promise((r) => app.once("exit", r));
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${inspector}`], { env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  await until(() => fetch(`${base}/status`).then((r) => (r.ok ? true : null), () => null), "the driver", 60_000, 20);
  const session = await until(
    () => call(base, "POST", "/session", { capabilities: { alwaysMatch: {} } }).catch(() => null),
    "a driver session",
  );
  const path = `/session/${session.sessionId}`;
  const run = async (body, ...args) => {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }));`;
    const out = await call(base, "POST", `${path}/execute/async`, { script, args });
    if (out && "error" in out) throw new Error(out.error);
    return out.ok;
  };
  // The moment of a mark, in wall-clock milliseconds; null until the page has made it. A build
  // without marks (an older one, for comparison) is timed when a look first sees `shown`.
  const markAt = (name, shown) =>
    run(
      `const m = performance.getEntriesByName("nivra:" + args[0])[0];
      if (m) return performance.timeOrigin + m.startTime;
      return document.querySelector(args[1]) ? performance.timeOrigin + performance.now() : null;`,
      name,
      shown,
    ).catch(() => null);
  const marks = () =>
    run(`const at = { origin: performance.timeOrigin };
      for (const m of performance.getEntriesByType("mark")) if (m.name.startsWith("nivra:")) at[m.name.slice(6)] = performance.timeOrigin + m.startTime;
      return at;`);
  const close = async () => {
    await call(base, "DELETE", path).catch(() => undefined);
    const gone = await Promise.race([exited.then(() => true), sleep(10_000).then(() => false)]);
    if (!gone) app.kill("SIGKILL");
    driver.kill("SIGTERM");
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
    await rm(root, { recursive: true, force: true, maxRetries: 5 });
  };
  return { app, env, cwd: join(root, "work"), started, run, markAt, marks, close };
}

async function emptyRun(display) {
  const s = await launch(display, []);
  try {
    const home = await until(() => s.markAt("home", ".home"), "the home screen");
    const memory = await webMemory(s.app.pid);
    const m = await s.marks();
    return {
      home: home - s.started,
      memory,
      parts: { web: m.origin - s.started, script: m.script - m.origin, render: m.render - m.script, home: m.home - m.render },
    };
  } finally {
    await s.close();
  }
}

async function bookRun(display) {
  const s = await launch(display, [book]);
  try {
    const painted = await until(() => s.markAt("first-page", ".nv-page canvas.nv-bitmap"), "the first page");
    const atPaint = await webMemory(s.app.pid);
    const m = await s.marks();
    await sleep(SETTLE_MS);
    const settled = await webMemory(s.app.pid);

    // A jump to the middle, done when that page shows its finished bitmap.
    const count = await s.run(`return window.__nivra.documentStore.get().documents[0].pageCount;`);
    const middle = Math.ceil(count / 2);
    await s.run(`const page = args[0];
      window.__jump = { start: performance.now(), painted: null };
      new MutationObserver((records, observer) => {
        for (const r of records) for (const n of r.addedNodes)
          if (n.nodeName === "CANVAS" && n.classList.contains("nv-bitmap") && n.closest('.nv-page[data-page="' + page + '"]')) {
            window.__jump.painted = performance.now();
            observer.disconnect();
          }
      }).observe(document, { childList: true, subtree: true });
      window.__nivra.viewActions.goToPage(page, "jump");`, middle);
    const jump = await until(() => s.run(`return window.__jump.painted === null ? null : window.__jump.painted - window.__jump.start;`), "the middle page");
    const afterJump = await webMemory(s.app.pid);

    // A second file handed over by a second process, done when its first page shows.
    await s.run(`window.__secondPainted = null;
      new MutationObserver((records) => {
        if (window.__secondPainted) return;
        const state = window.__nivra.documentStore.get();
        if (state.documents.length < 2 || state.activeDocId === state.documents[0].id) return;
        for (const r of records) for (const n of r.addedNodes)
          if (n.nodeName === "CANVAS" && n.classList.contains("nv-bitmap")) window.__secondPainted = performance.timeOrigin + performance.now();
      }).observe(document, { childList: true, subtree: true });`);
    const handStart = Date.now();
    const forwarder = spawn(binary, [second], { cwd: s.cwd, env: s.env, stdio: "ignore" });
    const forwarded = await new Promise((r) => forwarder.once("exit", (code) => r(code)));
    if (forwarded !== 0) throw new Error(`the second instance ended with ${forwarded}`);
    const secondAt = await until(() => s.run(`return window.__secondPainted;`), "the second file's first page");
    const afterSecond = await webMemory(s.app.pid);
    return {
      firstPage: painted - s.started,
      jump,
      second: secondAt - handStart,
      memory: { atPaint, settled, afterJump, afterSecond },
      parts: {
        web: m.origin - s.started,
        script: m.script - m.origin,
        render: m.render - m.script,
        engine: (m.engine ?? NaN) - m.render,
        document: (m.document ?? NaN) - (m.engine ?? NaN),
        pageView: (m["page-view"] ?? NaN) - (m.document ?? NaN),
        draw: painted - (m["page-view"] ?? NaN),
        page: painted - (m.document ?? NaN),
      },
    };
  } finally {
    await s.close();
  }
}

/** `mutool draw` of page 1 at the app's scale (96 dpi), wall time and peak memory. */
function floor() {
  const started = process.hrtime.bigint();
  const r = spawnSync("/usr/bin/time", ["-f", "%M", "mutool", "draw", "-q", "-r", "96", "-o", "/dev/null", book, "1"], { encoding: "utf8" });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (r.status !== 0) throw new Error(`mutool draw failed: ${r.stderr}`);
  const kb = Number(r.stderr.trim().split("\n").pop());
  return { seconds, rss: kb * 1024 };
}

const median = (values) => {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
};

const loadBefore = loadavg()[0];
const { display, xvfb } = await startXvfb();
const empties = [];
const books = [];
const floors = [];
try {
  for (let i = 0; i < REPS; i++) {
    empties.push(await emptyRun(display));
    books.push(await bookRun(display));
    floors.push(floor());
    process.stderr.write(`run ${i + 1} of ${REPS} done\n`);
  }
} finally {
  xvfb.kill("SIGTERM");
}

const sec = (ms) => `${(ms / 1000).toFixed(2)} s`;
const mb = (bytes) => `${Math.round(bytes / MB)} MB`;
const pick = (list, get) => median(list.map(get));
const verdict = (value, goal) => (value <= goal ? "met" : "NOT met");
const rows = [];
const figure = (name, value, goal, show) => rows.push([name, show(value), show(goal), verdict(value, goal)]);

const floorSeconds = pick(floors, (f) => f.seconds * 1000);
const floorRss = pick(floors, (f) => f.rss);
figure("empty app, launch to home screen ready", pick(empties, (e) => e.home), 400, sec);
figure("launch with the book to first page painted", pick(books, (b) => b.firstPage), 1000, sec);
figure("web process, empty app (VmRSS)", pick(empties, (e) => e.memory.rss), 200 * MB, mb);
figure("web process, book at first paint (VmRSS)", pick(books, (b) => b.memory.atPaint.rss), 400 * MB, mb);
figure(`web process, book ${SETTLE_MS / 1000} s later (VmRSS)`, pick(books, (b) => b.memory.settled.rss), 400 * MB, mb);
figure("web process after a jump to the middle (VmRSS)", pick(books, (b) => b.memory.afterJump.rss), 500 * MB, mb);

console.log(`Start-up of ${binary}, median of ${REPS} launches each, under Xvfb through WebKitWebDriver`);
// Other work on the machine slows ours and the floor alike; the ratios stay comparable.
console.log(`Load average (1 min) before ${loadBefore.toFixed(2)}, after ${loadavg()[0].toFixed(2)}\n`);
console.log("| figure | ours | goal | |\n|---|---|---|---|");
for (const r of rows) console.log(`| ${r.join(" | ")} |`);

console.log("\nOther steps (no goal):");
console.log(`  second file handed to the running instance, to its first page: ${sec(pick(books, (b) => b.second))}`);
console.log(`  jump to the middle page, to its bitmap: ${sec(pick(books, (b) => b.jump))}`);
console.log(`  web process VmHWM: empty ${mb(pick(empties, (e) => e.memory.hwm))}, book at paint ${mb(pick(books, (b) => b.memory.atPaint.hwm))}, ` +
  `after jump ${mb(pick(books, (b) => b.memory.afterJump.hwm))}, after second file ${mb(pick(books, (b) => b.memory.afterSecond.hwm))}`);
console.log(`  web process VmRSS after the second file: ${mb(pick(books, (b) => b.memory.afterSecond.rss))}`);

console.log("\nWhere the time goes (medians, ms):");
const part = (list, key) => Math.round(pick(list, (x) => x.parts[key]));
console.log(`  empty: GTK, WebKit and web process start ${part(empties, "web")}, HTML and first script ${part(empties, "script")}, ` +
  `React's first render ${part(empties, "render")}, home screen to its first frame ${part(empties, "home")}`);
console.log(`  book:  GTK, WebKit and web process start ${part(books, "web")}, HTML and first script ${part(books, "script")}, ` +
  `React's first render ${part(books, "render")}, file read and engine loaded ${part(books, "engine")}, ` +
  `document open ${part(books, "document")}, first page drawn ${part(books, "page")} ` +
  `(page view to its first request ${part(books, "pageView")}, the engine drawing page 1 ${part(books, "draw")})`);

console.log(`\nFloor, same run: mutool draw of page 1 ${sec(floorSeconds)}, ${mb(floorRss)} peak`);
console.log(`Ratio, first page painted / floor: ${(pick(books, (b) => b.firstPage) / floorSeconds).toFixed(1)}x; ` +
  `web process at first paint / floor: ${(pick(books, (b) => b.memory.atPaint.rss) / floorRss).toFixed(1)}x`);
