// The search benchmark in the webview users see: Debian's WebKitGTK MiniBrowser on a private X
// display, driven by WebKitWebDriver, behind a small page object with the few calls bench.mjs
// makes of Playwright's. WebKit has no JS-heap figure: memory is the web process's, from /proc.
import { cp, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, startDriver, startXvfb } from "../webDriver.mjs";

export const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

/**
 * A copy of a built page folder whose index.html runs `scripts` before the app's own (WebDriver
 * has no init scripts; the pages' policy allows only files of their own origin).
 */
export async function withInitScripts(root, scripts) {
  const copy = await mkdtemp(join(tmpdir(), "nivra-search-webkit-"));
  await cp(root, copy, { recursive: true });
  await writeFile(join(copy, "bench-init.js"), scripts.join("\n"));
  const index = join(copy, "index.html");
  const html = await readFile(index, "utf8");
  await writeFile(index, html.replace("<head>", '<head><script src="bench-init.js"></script>'));
  return copy;
}

/** The web processes that are children of `pid`, at any depth. */
async function descendants(pid) {
  const parents = new Map();
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      parents.set(Number(name), { ppid, comm });
    } catch {
      // Gone meanwhile.
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, info] of parents) {
      if (info.ppid !== p) continue;
      out.push({ pid: child, comm: info.comm });
      walk(child);
    }
  };
  walk(pid);
  return out;
}

async function memoryOf(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? NaN);
  return { rss: kb("VmRSS") * 1024, hwm: kb("VmHWM") * 1024 };
}

/** One X display and one driver; each page is a fresh MiniBrowser session. */
export async function launchWebKit() {
  const root = await mkdtemp(join(tmpdir(), "nivra-search-webkit-home-"));
  const { display, xvfb } = await startXvfb();
  const env = { ...process.env, DISPLAY: display, HOME: root, XDG_RUNTIME_DIR: root, XDG_CACHE_HOME: join(root, "cache"), NO_AT_BRIDGE: "1" };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const { driver, base } = await startDriver(env);

  const context = {
    async newPage() {
      const session = await call(base, "POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation", "--geometry=1280x800"] } } },
      });
      const path = `/session/${session.sessionId}`;
      const script = (body, args) => call(base, "POST", `${path}/execute/async`, { script: body, args });
      const evaluate = async (fn, arg) => {
        const source = typeof fn === "function" ? `(${fn})` : `(() => (${fn}))`;
        const body = `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => ${source}(arguments[0])).then((v) => done({ v }), (e) => done({ e: String(e && e.message || e) }));`;
        const r = await script(body, [arg ?? null]);
        if (r?.e !== undefined) throw new Error(r.e);
        return r?.v;
      };
      return {
        on() {},
        addInitScript() {},
        async goto(url) {
          await call(base, "POST", `${path}/url`, { url });
        },
        evaluate,
        async waitForFunction(fn, arg, { timeout = 30_000, polling = 50 } = {}) {
          const end = Date.now() + timeout;
          const every = typeof polling === "number" ? polling : 16;
          for (;;) {
            if (await evaluate(fn, arg).catch(() => false)) return;
            if (Date.now() > end) throw new Error("timed out waiting in the page");
            await new Promise((r) => setTimeout(r, every));
          }
        },
        /** The page's web process: resident and peak resident memory. */
        async memory() {
          const processes = await descendants(driver.pid);
          const web = processes.filter((p) => p.comm.startsWith("WebKitWebProces"));
          if (web.length === 0) return { rss: NaN, hwm: NaN };
          // The newest web process serves the page.
          return memoryOf(web.reduce((a, b) => (b.pid > a.pid ? b : a)).pid);
        },
        async close() {
          await call(base, "DELETE", path).catch(() => undefined);
        },
      };
    },
  };
  return {
    context,
    async close() {
      for (const child of [driver, xvfb]) {
        if (child.exitCode !== null || child.signalCode !== null) continue;
        const gone = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await gone;
      }
      await rm(root, { recursive: true, force: true }).catch(() => undefined);
    },
  };
}
