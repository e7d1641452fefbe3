// The benchmark's real-webview mode: Debian's WebKitGTK MiniBrowser, driven by WebKitWebDriver on a
// private X display. Each page gets a fresh browser (its own WebKitWebProcess), whose memory is
// read from /proc. Offers the few page calls bench.mjs makes of a Playwright page.
import { existsSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { VIEWPORT } from "./harness.mjs";
import { call, childrenOf, startDriver, startXvfb } from "../webDriver.mjs";

export const MINIBROWSER = process.env.NIVRA_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A function or an expression as the source of an expression that yields its value. */
const expression = (fn, arg) =>
  typeof fn === "function" ? `(${fn})(${arg === undefined ? "" : JSON.stringify(arg)})` : `(${fn})`;

/** One X display and one WebKitWebDriver; `newPage()` starts a fresh MiniBrowser. */
export async function launchWebKit() {
  if (!existsSync(MINIBROWSER)) throw new Error(`${MINIBROWSER} is missing (Debian package libwebkit2gtk-4.1-0)`);
  const root = await mkdtemp(join(tmpdir(), "nivra-viewer-webkit-"));
  const { display, xvfb } = await startXvfb();
  const env = { ...process.env, DISPLAY: display, HOME: root, XDG_CACHE_HOME: join(root, "cache"), XDG_DATA_HOME: join(root, "data"), NO_AT_BRIDGE: "1" };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const { driver, base } = await startDriver(env);

  async function newPage() {
    const session = await call(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } } },
    });
    const path = `/session/${session.sessionId}`;
    // The scroll-through is one script call of many minutes.
    await call(base, "POST", `${path}/timeouts`, { script: 3_600_000, pageLoad: 120_000 });
    await call(base, "POST", `${path}/window/rect`, { width: VIEWPORT.width, height: VIEWPORT.height }).catch(() => undefined);
    const browserPid = childrenOf(driver.pid, "MiniBrowser")[0];
    const evaluate = async (fn, arg) => {
      const script = `const done = arguments[0];
        Promise.resolve().then(() => ${expression(fn, arg)})
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String((e && e.message) || e) }));`;
      const out = await call(base, "POST", `${path}/execute/async`, { script, args: [] });
      if (out && "error" in out) throw new Error(out.error);
      return out.ok;
    };
    return {
      /** The page's web processes: the browser's WebKitWebProcess children. */
      webProcesses: () => (browserPid ? childrenOf(browserPid, "WebKitWebProces") : []),
      on() {},
      async addInitScript() {
        throw new Error("init scripts are served with the page in the WebKit mode");
      },
      goto: (url) => call(base, "POST", `${path}/url`, { url }),
      evaluate,
      async waitForFunction(fn, arg, { timeout = 30_000, polling = 50 } = {}) {
        const end = Date.now() + timeout;
        const every = polling === "raf" ? 16 : polling;
        for (;;) {
          const value = await evaluate(fn, arg).catch(() => false);
          if (value) return value;
          if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${String(fn).slice(0, 80)}`);
          await sleep(every);
        }
      },
      async screenshot({ path: file }) {
        const png = await call(base, "GET", `${path}/screenshot`);
        await writeFile(file, Buffer.from(png, "base64"));
      },
      async close() {
        await call(base, "DELETE", path).catch(() => undefined);
        // The browser and its web processes are gone before the next page starts.
        for (let i = 0; i < 100 && browserPid && childrenOf(driver.pid, "MiniBrowser").includes(browserPid); i++) await sleep(100);
      },
    };
  }

  return {
    newPage,
    async close() {
      driver.kill("SIGTERM");
      xvfb.kill("SIGTERM");
      await sleep(200);
      await rm(root, { recursive: true, force: true });
    },
  };
}
