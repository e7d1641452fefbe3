import { execFile, execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, mkdir, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

/** The real binary, driven by WebKitWebDriver on a private X display. */
const defaultBinary =
  process.env.NIVRA_BINARY ?? fileURLToPath(new URL("../../build/nivra-pdf-reader", import.meta.url));
export const binary = defaultBinary;

export interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface HostOptions {
  /** Command-line arguments after `--automation`. */
  args?: string[];
  /** Fills the working folder before the app starts. */
  prepare?: (dir: string) => Promise<void>;
  /**
   * The driver launches the app itself, as a plain WebDriver client has it. Otherwise the test
   * launches the app and the driver attaches to it, so the app's exit is this process's to see.
   */
  launchedByDriver?: boolean;
  /** Another build of the app, e.g. one made with the update test server's address and key. */
  binary?: string;
  /** Extra environment for the app. */
  env?: Record<string, string>;
}

export interface HostSession {
  /** Folder the app was started in, with its own XDG folders beside it. */
  dir: string;
  /** The app's home folder. */
  home: string;
  env: NodeJS.ProcessEnv;
  /** The app's process id. */
  pid: number;
  /** Settles when the app's process ends; there only when the test launched the app. */
  exited: Promise<Exit> | undefined;
  /** Everything the driver and the app wrote to stderr so far. */
  log(): string;

  /** Runs `body` as an async function in the page; its return value comes back as JSON. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  /**
   * Types `text` into the element `css` finds with WebDriver's own key events, which the page has
   * handled when this settles. A focused field keeps its selection, so selected text is replaced.
   */
  sendKeys(css: string, text: string): Promise<void>;
  windowHandles(): Promise<string[]>;
  /** Where the window is on the screen and how large. */
  windowRect(): Promise<{ x: number; y: number; width: number; height: number }>;
  /** The window's content as PNG bytes. */
  screenshot(): Promise<Buffer>;
  setWindowRect(rect: { width: number; height: number }): Promise<{ width: number; height: number }>;
  /** Ends the WebDriver session; fails when the driver answers with an error. */
  deleteSession(): Promise<void>;
  /** Ends the session, waits for the app and the driver to exit, then stops the display. */
  close(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

function exitOf(child: ChildProcess): Promise<Exit> {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once("exit", (code, signal) => resolve({ code, signal }));
  });
}

/** Waits for `promise` at most `ms`, failing with `what` after that. */
export function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/** Every process a session started, and the app's own helpers, for a check that none outlives the suite. */
const started = new Set<number>();

/** Processes the sessions started that still run. */
export function stillRunning(): number[] {
  return [...started].filter(isRunning);
}

function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Resolves once `pid`, which need not be a child of this process, is gone. */
async function goneOf(pid: number, what: string, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (isRunning(pid)) {
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what} to exit`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Process ids of the processes `pid` started whose command name starts with `prefix`. */
function childrenOf(pid: number, prefix = ""): number[] {
  try {
    return execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(pid)], { encoding: "utf8" })
      .trim()
      .split("\n")
      .map((l) => l.trim().split(/\s+/))
      .filter(([, comm]) => comm?.startsWith(prefix))
      .map(([p]) => Number(p));
  } catch {
    return []; // ps exits non-zero when there are none
  }
}

/** Stops a process a test started and waits until it and the processes it started are gone. */
export async function stop(child: ChildProcess, what: string): Promise<Exit> {
  const helpers = child.pid ? childrenOf(child.pid) : [];
  const exit = exitOf(child);
  child.kill("SIGTERM");
  try {
    await within(exit, 10_000, `${what} to exit`);
  } catch (error) {
    child.kill("SIGKILL");
    await exit;
    throw error;
  }
  for (const pid of helpers) await goneOf(pid, `a process of ${what}`, 10_000);
  return exit;
}

function startXvfb(): Promise<{ display: string; process: ChildProcess }> {
  return new Promise((resolve, reject) => {
    // -displayfd picks a free display number and writes it to the given descriptor.
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let text = "";
    xvfb.stdio[3]!.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve({ display: `:${text.trim()}`, process: xvfb });
    });
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

async function waitForDriver(base: string, driver: ChildProcess): Promise<void> {
  for (let i = 0; i < 100 && driver.exitCode === null; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

/** The key under which WebDriver answers an element's reference. */
const elementKey = "element-6066-11e4-a52e-4f735466cecf";

async function call(base: string, method: string, path: string, body?: unknown): Promise<any> {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = (await r.json()) as { value: any };
  if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

export async function startHost(options: HostOptions = {}): Promise<HostSession> {
  const binary = options.binary ?? defaultBinary;
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the app first`);
  const root = await mkdtemp(join(tmpdir(), "nivra-e2e-"));
  const dir = join(root, "work");
  await mkdir(dir);
  await mkdir(join(root, "runtime"), { mode: 0o700 });
  await mkdir(join(root, "home"));
  await options.prepare?.(dir);
  const { display, process: xvfb } = await startXvfb();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: join(root, "runtime"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    HOME: join(root, "home"),
    NO_AT_BRIDGE: "1",
    ...options.env,
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  let log = "";
  const keep = (c: Buffer) => (log += c.toString());
  const args = ["--automation", ...(options.args ?? [])];

  let app: ChildProcess | undefined;
  let driver: ChildProcess | undefined;
  const driverArgs = [`--port=${await freePort()}`];
  let capabilities: object = { "webkitgtk:browserOptions": { binary, args } };
  if (!options.launchedByDriver) {
    // The same set-up the driver gives an app it launches, with the inspector where it will look.
    const inspector = `127.0.0.1:${await freePort()}`;
    app = spawn(binary, args, {
      cwd: dir,
      env: { ...env, WEBKIT_INSPECTOR_SERVER: inspector, GTK_OVERLAY_SCROLLING: "1" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    app.stdout!.on("data", keep);
    app.stderr!.on("data", keep);
    driverArgs.push(`--target=${inspector}`);
    capabilities = {};
  }
  const exited = app && exitOf(app);

  const base = `http://127.0.0.1:${driverArgs[0].slice("--port=".length)}`;
  let sessionPath = "";
  let pid = 0;
  try {
    driver = spawn("WebKitWebDriver", driverArgs, { cwd: dir, env, stdio: ["ignore", "pipe", "pipe"] });
    driver.stdout!.on("data", keep);
    driver.stderr!.on("data", keep);
    await waitForDriver(base, driver);
    const created = call(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    // An app that ends during start-up would leave the driver trying to reach it.
    const session = await (exited
      ? Promise.race([created, exited.then((e) => Promise.reject(new Error(`the app ended at start-up: ${JSON.stringify(e)}\n${log}`)))])
      : created);
    sessionPath = `/session/${session.sessionId}`;
    pid = app ? app.pid! : childrenOf(driver.pid!, "nivra-pdf-reade")[0];
    if (!pid) throw new Error("the driver started no app");
    for (const p of [xvfb.pid!, driver.pid!, pid]) started.add(p);
  } catch (error) {
    for (const [child, what] of [[app, "the app"], [driver, "the driver"], [xvfb, "Xvfb"]] as const) {
      if (child) await stop(child, what).catch(() => undefined);
    }
    await rm(root, { recursive: true, force: true });
    throw error;
  }

  // The app's web and network processes end after it, and are known only while it runs.
  const helpers = new Set<number>();
  const noteHelpers = () => {
    for (const p of childrenOf(pid)) {
      helpers.add(p);
      started.add(p);
    }
  };
  noteHelpers();

  let deleted = false;
  const deleteSession = async () => {
    deleted = true;
    await call(base, "DELETE", sessionPath);
  };

  return {
    dir,
    home: join(root, "home"),
    env,
    pid,
    exited,
    log: () => log,
    async run<T>(body: string, ...args: unknown[]) {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }));`;
      const out = await call(base, "POST", `${sessionPath}/execute/async`, { script, args });
      if (out && "error" in out) throw new Error(out.error);
      return out.ok as T;
    },
    async sendKeys(css, text) {
      const found = await call(base, "POST", `${sessionPath}/element`, { using: "css selector", value: css });
      await call(base, "POST", `${sessionPath}/element/${found[elementKey]}/value`, { text });
    },
    windowHandles: () => call(base, "GET", `${sessionPath}/window/handles`),
    windowRect: () => call(base, "GET", `${sessionPath}/window/rect`),
    screenshot: async () => Buffer.from((await call(base, "GET", `${sessionPath}/screenshot`)) as string, "base64"),
    async setWindowRect(rect) {
      return call(base, "POST", `${sessionPath}/window/rect`, rect);
    },
    deleteSession,
    async close() {
      const problems: unknown[] = [];
      const attempt = async <T>(step: Promise<T>): Promise<T | undefined> => {
        try {
          return await step;
        } catch (error) {
          problems.push(error);
          return undefined;
        }
      };
      noteHelpers();
      // An app that already ended (a test closed it) leaves the driver nothing to answer for.
      const running = app ? app.exitCode === null && app.signalCode === null : isRunning(pid);
      if (!deleted && running) await attempt(deleteSession());
      if (app) {
        const exit = await attempt(within(exited!, 20_000, "the app to end with its session"));
        if (!exit) await stop(app, "the app").catch(() => undefined);
      } else {
        await attempt(goneOf(pid, "the app", 20_000));
      }
      for (const p of helpers) await attempt(goneOf(p, `the app's process ${p}`, 10_000));
      await attempt(stop(driver!, "the driver"));
      await attempt(stop(xvfb, "Xvfb"));
      await rm(root, { recursive: true, force: true, maxRetries: 5 });
      if (problems.length) throw problems[0];
    },
  };
}

/** Process ids of the web content processes that `pid` started. */
export function webProcessesOf(pid: number): number[] {
  return childrenOf(pid, "WebKitWebProces");
}

/** Runs xdotool on the session's display and answers what it printed. */
export function xdotool(host: Pick<HostSession, "env">, ...args: string[]): Promise<string> {
  return new Promise((resolve, reject) =>
    execFile("xdotool", args, { env: host.env, timeout: 20_000 }, (error, stdout) =>
      error ? reject(new Error(`xdotool ${args.join(" ")}: ${error.message}`)) : resolve(stdout.trim()),
    ),
  );
}

/** Page-side helper: posts one command the way the UI does and answers {status, type, body}. */
export const invokeInPage = `
  const [name, payload, headers] = args;
  const raw = payload && payload.raw;
  const r = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST",
    headers: { "content-type": raw ? "application/octet-stream" : "application/json", ...(headers || {}) },
    body: raw ? new Uint8Array(payload.raw) : JSON.stringify(payload || {}),
  });
  const type = r.headers.get("content-type") || "";
  const body = type.startsWith("application/octet-stream")
    ? Array.from(new Uint8Array(await r.arrayBuffer()))
    : type.startsWith("application/json") ? await r.json() : await r.text();
  return { status: r.status, type, body };
`;

/** Polls `probe` until `ok` holds, failing with the last value seen after `ms`. */
export async function until<T>(probe: () => Promise<T> | T, ok: (v: T) => boolean, what: string, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  let last: T | undefined;
  for (;;) {
    last = await probe();
    if (ok(last)) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last value ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Where the page's pixels are on the screen: moves the real pointer within the window and reads
 * the offset the page reports (screen minus client coordinates).
 */
export async function pageScreenOffset(host: HostSession): Promise<[number, number]> {
  await host.run(`window.__lastPointer = null; window.addEventListener("pointermove", (e) => { window.__lastPointer = [e.screenX - e.clientX, e.screenY - e.clientY]; });`);
  const win = await host.windowRect();
  const mid = { x: Math.round(win.x + win.width / 2), y: Math.round(win.y + win.height / 2) };
  await xdotool(host, "mousemove", String(mid.x), String(mid.y));
  await xdotool(host, "mousemove", String(mid.x + 20), String(mid.y + 20));
  const [dx, dy] = (await until(() => host.run<number[] | null>("return window.__lastPointer;"), (v) => !!v, "a pointer move"))!;
  return [dx, dy];
}
