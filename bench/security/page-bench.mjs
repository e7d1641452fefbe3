// The security wrapper in headless Chromium, served under the host's own Content-Security-Policy:
// decrypt + re-encrypt of one document on the page's thread (as before) and through the worker.
// Usage: node page-bench.mjs <page build> <encrypted.pdf> <password> <work dir>
// Prints per mode: median time, and the median over runs of the longest main-thread block; and
// the longest gap of an idle page, the floor that a busy machine sets under every block figure.
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";

const [pageRoot, documentPath, password, work] = process.argv.slice(2);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const here = fileURLToPath(new URL(".", import.meta.url));
const { chromium } = createRequire(join(here, "../../ui/package.json"))("playwright-core");

/** The policy the host sends with the page, read from its source so the two cannot drift apart. */
async function hostCsp() {
  const source = await readFile(join(here, "../../host/core/asset_table.cpp"), "utf8");
  const body = /std::string contentSecurityPolicy\(\) \{([\s\S]*?)\n\}/.exec(source)?.[1];
  if (!body) throw new Error("contentSecurityPolicy() not found in host/core/asset_table.cpp");
  return [...body.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}

const csp = await hostCsp();
const documentBytes = await readFile(documentPath);
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

const server = createServer((req, res) => {
  void (async () => {
    res.setHeader("Content-Security-Policy", csp);
    const pathname = new URL(req.url ?? "/", "http://x").pathname;
    // Chromium asks for it unprompted.
    if (pathname === "/favicon.ico") return void res.writeHead(204).end();
    if (pathname === "/document.pdf") return void res.writeHead(200, { "Content-Type": "application/pdf" }).end(documentBytes);
    if (req.method === "POST" && pathname.startsWith("/result/")) {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      await writeFile(join(work, `page-${pathname.slice("/result/".length)}.pdf`), Buffer.concat(chunks));
      return void res.writeHead(204).end();
    }
    const file = normalize(join(pageRoot, pathname === "/" ? "index.html" : pathname));
    if (!file.startsWith(normalize(pageRoot) + sep)) return void res.writeHead(403).end();
    const data = await readFile(file).catch(() => null);
    if (!data) return void res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(data);
  })();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = await mkdtemp(join(tmpdir(), "nivra-security-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => typeof window.nivraSecurityBench === "function");

  const results = {};
  const idle = [];
  for (let i = 0; i < REPS; i++) idle.push((await page.evaluate(() => window.nivraSecurityBench("idle", "", false))).longestBlockMs);
  // The modes take turns, so a change in the machine's load falls on both alike.
  const samples = { page: [], worker: [] };
  for (let i = 0; i < REPS; i++) {
    for (const mode of ["page", "worker"]) {
      samples[mode].push(await page.evaluate(([m, p, upload]) => window.nivraSecurityBench(m, p, upload), [mode, password, i === REPS - 1]));
    }
  }
  for (const mode of ["page", "worker"]) {
    results[mode] = { ms: median(samples[mode].map((s) => s.ms)), block: median(samples[mode].map((s) => s.longestBlockMs)) };
    // Not timed: what the page wrote must be sound.
    const r = spawnSync("qpdf", [`--password=${password}`, "--check", join(work, `page-${mode}.pdf`)], { encoding: "utf8" });
    if (r.status !== 0) throw new Error(`qpdf --check of the ${mode} result: ${r.stderr}`);
  }
  if (problems.length > 0) throw new Error(`the page reported: ${problems.join("; ")}`);

  console.log(`in Chromium, decrypt + re-encrypt through runTransformSecurely, median of ${REPS}:`);
  const line = (name, r) => console.log(`${name}: ${r.ms.toFixed(0)} ms, longest main-thread block ${r.block.toFixed(0)} ms`);
  line("  on the page's thread (before)", results.page);
  line("  through the worker (after)", results.worker);
  console.log(`  idle page for 3 s (the machine's own scheduling delays): longest gap ${median(idle).toFixed(0)} ms`);
  console.log(`  time ratio worker/page ${(results.worker.ms / results.page.ms).toFixed(2)}, block ratio ${(results.worker.block / results.page.block).toFixed(3)}`);
} finally {
  await context.close();
  server.close();
  await rm(profile, { recursive: true, force: true });
}
