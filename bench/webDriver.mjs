// What the benchmarks that drive WebKitGTK share: a private X display, a free local port, one
// WebDriver call, and the child processes of a browser or host (for their /proc memory).
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:net";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => (port ? resolve(port) : reject(new Error("no port"))));
    });
    server.on("error", reject);
  });
}

/** Xvfb on the first free display it finds. */
export function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve({ display: `:${text.trim()}`, xvfb });
    });
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

/** One WebDriver request; its `value`, or an error naming the request. */
export async function call(base, method, path, body) {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await r.json();
  if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value).slice(0, 300)}`);
  return json.value;
}

/** Child process ids of `pid` whose command name starts with `prefix` (ps cuts names at 15). */
export function childrenOf(pid, prefix = "") {
  const out = spawnSync("ps", ["-o", "pid=,comm=", "--ppid", String(pid)], { encoding: "utf8" }).stdout ?? "";
  return out
    .trim()
    .split("\n")
    .map((l) => l.trim().split(/\s+/))
    .filter(([p, comm]) => p && comm?.startsWith(prefix))
    .map(([p]) => Number(p));
}

/** WebKitWebDriver on a free port, once it answers; `base` is its address. */
export async function startDriver(env, args = []) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, ...args], { env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) return { driver, base };
    } catch {
      // not listening yet
    }
    if (i > 100 || driver.exitCode !== null) {
      driver.kill();
      throw new Error("WebKitWebDriver did not start");
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
