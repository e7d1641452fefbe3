import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, mkdir, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

/** The real binary, driven by WebKitWebDriver on a private X display. */
export const binary =
  process.env.NIVRA_BINARY ?? fileURLToPath(new URL("../../build/nivra-pdf-reader", import.meta.url));

export interface HostSession {
  /** Folder the app was started in, with its own XDG folders beside it. */
  dir: string;
  /** The app's home folder. */
  home: string;
  env: NodeJS.ProcessEnv;
  /** Everything the driver and the app wrote to stderr so far. */
  log(): string;

  /** Runs `body` as an async function in the page; its return value comes back as JSON. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  windowHandles(): Promise<string[]>;
  /** The window's content as PNG bytes. */
  screenshot(): Promise<Buffer>;
  setWindowRect(rect: { width: number; height: number }): Promise<{ width: number; height: number }>;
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

async function waitForDriver(base: string): Promise<void> {
  for (let i = 0; i < 100; i++) {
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

export async function startHost(args: string[], prepare: (dir: string) => Promise<void>): Promise<HostSession> {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the app first`);
  const root = await mkdtemp(join(tmpdir(), "nivra-e2e-"));
  const dir = join(root, "work");
  await mkdir(dir);
  await mkdir(join(root, "runtime"), { mode: 0o700 });
  await mkdir(join(root, "home"));
  await prepare(dir);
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
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { cwd: dir, env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  driver.stdout!.on("data", (c: Buffer) => (log += c.toString()));
  driver.stderr!.on("data", (c: Buffer) => (log += c.toString()));
  const base = `http://127.0.0.1:${port}`;
  await waitForDriver(base);
  const session = await call(base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
    },
  });
  const s = `/session/${session.sessionId}`;

  return {
    dir,
    home: join(root, "home"),
    env,
    log: () => log,
    async run<T>(body: string, ...args: unknown[]) {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }));`;
      const out = await call(base, "POST", `${s}/execute/async`, { script, args });
      if (out && "error" in out) throw new Error(out.error);
      return out.ok as T;
    },
    windowHandles: () => call(base, "GET", `${s}/window/handles`),
    screenshot: async () => Buffer.from((await call(base, "GET", `${s}/screenshot`)) as string, "base64"),
    async setWindowRect(rect) {
      return call(base, "POST", `${s}/window/rect`, rect);
    },
    async close() {
      await call(base, "DELETE", s).catch(() => undefined);
      driver.kill();
      xvfb.kill();
      await rm(root, { recursive: true, force: true });
    },
  };
}

/** Process ids of the web content processes that `pid` started. */
export function webProcessesOf(pid: number): number[] {
  try {
    return execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(pid)], { encoding: "utf8" })
      .trim()
      .split("\n")
      .map((l) => l.trim().split(/\s+/))
      .filter(([, comm]) => comm?.startsWith("WebKitWebProces"))
      .map(([p]) => Number(p));
  } catch {
    return []; // ps exits non-zero when there are none
  }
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
