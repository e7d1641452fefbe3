// Shared by the benchmark and ad-hoc investigations: the server (the app with a stand-in host,
// and the reference page), the browser, the page scripts and renderer memory from /proc.
import { createServer } from "node:http";
import { readFile, readdir, mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const { chromium } = createRequire(join(here, "../../ui/package.json"))("playwright-core");

export const VIEWPORT = { width: 1280, height: 800 };
export const DOC_PATH = "/bench/big.pdf";

// Same policy as ui/flows/staticServer.ts (the host's).
const csp =
  "default-src 'self'; base-uri 'self'; connect-src 'self' ipc: blob: data:; font-src 'self' data:; " +
  "frame-src 'self' blob:; img-src 'self' blob: data:; object-src 'none'; " +
  "script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:";
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".wasm": "application/wasm",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
};

/**
 * Serves `dist` at / and `refRoot` at /ref/; POST /ipc/ answers like the host with `pdfBytes`.
 * `inject` ({ours, reference}: lists of script texts) puts page scripts into each index.html as a
 * first script, for browsers without init scripts (the WebKit mode).
 */
export async function serve(dist, refRoot, pdfBytes, inject = null) {
  const handle = async (req, res) => {
    res.setHeader("Content-Security-Policy", csp);
    const pathname = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const injected = inject && /^\/__bench\/(ours|reference)\.js$/.exec(pathname);
    if (injected) {
      res.writeHead(200, { "Content-Type": types[".js"] }).end(inject[injected[1]].join("\n"));
      return;
    }
    if (req.method === "POST" && pathname.startsWith("/ipc/")) {
      for await (const _ of req);
      const command = pathname.slice("/ipc/".length);
      if (command === "read_opened_file") {
        res.writeHead(200, { "Content-Type": "application/octet-stream" }).end(pdfBytes);
      } else {
        const answer = command === "take_opened_files" ? [DOC_PATH] : null;
        res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
      }
      return;
    }
    if (pathname === "/favicon.ico") return void res.writeHead(204).end();
    const [root, rel] = pathname.startsWith("/ref/") ? [refRoot, pathname.slice(4)] : [dist, pathname];
    const file = normalize(join(root, rel === "/" ? "index.html" : rel));
    if (!file.startsWith(normalize(root) + sep)) return void res.writeHead(403).end();
    try {
      let data = await readFile(file);
      if (inject && extname(file) === ".html") {
        const name = root === refRoot ? "reference" : "ours";
        data = String(data).replace("<head>", `<head><script src="/__bench/${name}.js"></script>`);
      }
      res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(data);
    } catch {
      res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  };
  const server = createServer((req, res) => void handle(req, res));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** One headless Chromium on a fresh profile. */
export async function launch() {
  const profile = await mkdtemp(join(tmpdir(), "nivra-viewer-bench-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: VIEWPORT,
    deviceScaleFactor: 1,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--enable-precise-memory-info",
      "--js-flags=--expose-gc",
      // A pre-started spare renderer would hide which process belongs to a new page.
      "--disable-features=SpareRendererForSitePerProcess",
    ],
  });
  return {
    context,
    profile,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// ---- renderer processes ------------------------------------------------------------------------
/** Page renderer processes of the browser that runs on `profile` (Chromium rewrites its command
 * lines into one space-separated string, so they are matched as text). */
export async function rendererPids(profile) {
  const pids = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = (await readFile(`/proc/${name}/cmdline`, "utf8")).replaceAll("\0", " ");
      if (
        cmdline.includes("--type=renderer") &&
        cmdline.includes(`--user-data-dir=${profile} `) &&
        !cmdline.includes("--top-chrome-webui")
      ) {
        pids.push(Number(name));
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return pids;
}

/** Resident and peak resident memory in bytes. */
export async function memoryOf(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? NaN);
  return { rss: kb("VmRSS") * 1024, hwm: kb("VmHWM") * 1024 };
}

// ---- page scripts ----------------------------------------------------------------------------
// Both pages: first-open conditions (no recent entry, no stored reading position) and a heap sampler.
export const commonInit = `(() => {
  try { localStorage.clear(); } catch {}
  const bench = (window.__bench ??= { painted: {} });
  bench.heapPeak = 0;
  const sample = () => { bench.heapPeak = Math.max(bench.heapPeak, performance.memory?.usedJSHeapSize ?? 0); };
  bench.sample = sample;
  setInterval(sample, 50);
})();`;

// Ours: a stand-in host object, and the moment each page's finished bitmap is swapped in.
export const oursInit = `(() => {
  window.__nivraAutomation = true;
  const handlers = new Map();
  window.__NIVRA_HOST__ = Object.freeze({
    ipc: location.origin + "/ipc/",
    version: "0.0.0-bench",
    on(event, fn) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(fn);
      return () => handlers.get(event).delete(fn);
    },
    emit(event, payload) { for (const fn of handlers.get(event) ?? []) fn(payload); },
  });
  const painted = window.__bench.painted;
  new MutationObserver((records) => {
    const now = performance.now();
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeName !== "CANVAS" || !n.classList.contains("nv-bitmap")) continue;
      const page = n.closest(".nv-page")?.dataset.page;
      if (page) (painted[page] ??= []).push(now);
    }
  }).observe(document, { childList: true, subtree: true });
})();`;

/** How each viewer is driven; functions run in the page. */
export const viewers = {
  ours: {
    url: (origin) => `${origin}/`,
    init: [commonInit, oursInit],
    pane: '.nv-pane[data-pane="primary"]',
    pageCanvas: (n) => `.nv-page[data-page="${n}"] canvas.nv-bitmap`,
    // All page sizes are known once the record's size list is replaced.
    settled: () => {
      const doc = window.__nivra?.documentStore.get().documents[0];
      if (!doc) return false;
      window.__bench.sizes0 ??= doc.pageSizes;
      return doc.pageSizes !== window.__bench.sizes0;
    },
    pageCount: () => window.__nivra.documentStore.get().documents[0].pageCount,
    jump: (n) => window.__nivra.viewActions.goToPage(n, "jump"),
    pageElement: (n) => document.querySelector(`.nv-page[data-page="${n}"]`),
    // The page shows its finished bitmap now.
    shown: (n) => (document.querySelector(`.nv-page[data-page="${n}"] canvas.nv-bitmap`)?.width ?? 0) > 0,
  },
  reference: {
    url: (origin, box) => `${origin}/ref/index.html?x=${box.x}&y=${box.y}&w=${box.width}&h=${box.height}`,
    init: [commonInit],
    pane: "#viewerContainer",
    pageCanvas: (n) => `.page[data-page-number="${n}"] canvas`,
    settled: () => window.__bench.pagesLoaded === true,
    pageCount: () => window.__ref.viewer.pagesCount,
    jump: (n) => {
      window.__ref.viewer.currentPageNumber = n;
    },
    pageElement: (n) => document.querySelector(`.page[data-page-number="${n}"]`),
    shown: (n) => window.__ref.viewer.getPageView(n - 1)?.renderingState === 3,
  },
};

/**
 * What a run compares: our build against pdf.js's viewer, or, with NIVRA_BENCH_BASELINE naming
 * another build of the app (an earlier commit's ui/dist), our build against that one, served
 * from a second origin so that the two keep apart storage.
 */
export async function targets(dist, refRoot, pdfBytes, { injectScripts = false } = {}) {
  const inject = injectScripts ? { ours: viewers.ours.init, reference: viewers.reference.init } : null;
  const ours = await serve(dist, refRoot, pdfBytes, inject);
  const baselineDist = process.env.NIVRA_BENCH_BASELINE;
  if (!baselineDist) {
    return {
      other: "reference",
      viewer: (name) => viewers[name],
      isOurs: (name) => name === "ours",
      origin: () => ours.origin,
      close: ours.close,
    };
  }
  const baseline = await serve(baselineDist, refRoot, pdfBytes, inject);
  return {
    other: "baseline",
    viewer: () => viewers.ours,
    isOurs: () => true,
    origin: (name) => (name === "ours" ? ours.origin : baseline.origin),
    close: () => {
      ours.close();
      baseline.close();
    },
  };
}
