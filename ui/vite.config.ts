import { createHash } from "node:crypto";
import { createReadStream, cpSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const here = fileURLToPath(new URL(".", import.meta.url));
const engine = join(here, "node_modules/pdfjs-dist");

// The PDF engine's worker, character maps, standard fonts and decoders, served beside the app
// at fixed paths and versioned by the lock file.
const engineFiles: Record<string, string> = {
  "/pdf.worker.min.mjs": "build/pdf.worker.min.mjs",
  "/cmaps": "cmaps",
  "/standard_fonts": "standard_fonts",
  "/wasm": "wasm",
  "/iccs": "iccs",
};
// The scripting sandbox's JavaScript engine sits among the decoders; scripting is off, so it stays out.
const notShipped = (file: string) => /quickjs[^\\/]*$/i.test(file);

function pdfEngineFiles(): Plugin {
  let outDir = "";
  return {
    name: "nivra-pdf-engine-files",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const url = (req.url ?? "").split("?")[0];
        const prefix = Object.keys(engineFiles).find((p) => url === p || url.startsWith(p + "/"));
        if (!prefix) return next();
        const file = join(engine, engineFiles[prefix], url.slice(prefix.length));
        if (!file.startsWith(engine) || notShipped(file) || !existsSync(file) || !statSync(file).isFile()) return next();
        if (file.endsWith(".mjs")) res.setHeader("Content-Type", "text/javascript");
        createReadStream(file).pipe(res);
      });
    },
    closeBundle() {
      for (const [target, source] of Object.entries(engineFiles)) {
        cpSync(join(engine, source), join(outDir, target), { recursive: true, filter: (file) => !notShipped(file) });
      }
    },
  };
}

// The OCR engine under one folder: the worker script, the LSTM-only recognition cores (the worker
// picks the one the webview's WebAssembly supports) and the language data, gzipped here from
// Debian's tesseract-ocr-eng and tesseract-ocr-vie 1:4.1.0-2 (Apache-2.0), pinned by hash.
const tessdata = process.env.NIVRA_TESSDATA ?? "/usr/share/tesseract-ocr/5/tessdata";
const ocrLanguages: Record<string, string> = {
  eng: "7d4322bd2a7749724879683fc3912cb542f19906c83bcc1a52132556427170b2",
  vie: "79df64caf7bcfb2a27df5042ecb6121e196eada34da774956995747636d5bfa1",
};
const ocrScripts: Record<string, string> = {
  "/ocr/worker.min.js": "node_modules/tesseract.js/dist/worker.min.js",
  ...Object.fromEntries(
    ["", "simd-", "relaxedsimd-"].map((v) => [`/ocr/core/tesseract-core-${v}lstm.wasm.js`, `node_modules/tesseract.js-core/tesseract-core-${v}lstm.wasm.js`]),
  ),
};

function ocrLanguageData(lang: string): Buffer {
  const file = join(tessdata, `${lang}.traineddata`);
  if (!existsSync(file)) throw new Error(`${file} is missing: apt-get install tesseract-ocr-${lang} (scripts/setup-deps.sh)`);
  const raw = readFileSync(file);
  const hash = createHash("sha256").update(raw).digest("hex");
  if (hash !== ocrLanguages[lang]) throw new Error(`${file} is not the pinned version (sha256 ${hash})`);
  return gzipSync(raw, { level: 9 });
}

function ocrFiles(): Plugin {
  let outDir = "";
  const lang = (url: string) => /^\/ocr\/lang\/([a-z]+)\.traineddata\.gz$/.exec(url)?.[1];
  return {
    name: "nivra-ocr-files",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const url = (req.url ?? "").split("?")[0];
        const code = lang(url);
        if (code && code in ocrLanguages) return void res.end(ocrLanguageData(code));
        if (!(url in ocrScripts)) return next();
        res.setHeader("Content-Type", "text/javascript");
        createReadStream(join(here, ocrScripts[url])).pipe(res);
      });
    },
    closeBundle() {
      const put = (url: string, bytes: Buffer) => {
        const target = join(outDir, url);
        mkdirSync(dirname(target), { recursive: true });
        writeFileSync(target, bytes);
      };
      for (const [url, source] of Object.entries(ocrScripts)) put(url, readFileSync(join(here, source)));
      for (const code of Object.keys(ocrLanguages)) put(`/ocr/lang/${code}.traineddata.gz`, ocrLanguageData(code));
    },
  };
}

// The start-up budget: the first chunk holds the frame and the home screen and nothing that waits
// for first use. A build whose first chunk grows past this fails, naming the chunk and its size.
const FIRST_CHUNK_BUDGET = 400_000;

function firstChunkBudget(): Plugin {
  return {
    name: "nivra-first-chunk-budget",
    apply: "build",
    writeBundle(_, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk" || !chunk.isEntry) continue;
        const size = Buffer.byteLength(chunk.code);
        const text = `first chunk ${chunk.fileName}: ${(size / 1000).toFixed(2)} kB minified (budget ${FIRST_CHUNK_BUDGET / 1000} kB)`;
        if (size > FIRST_CHUNK_BUDGET || process.env.NIVRA_CHUNK_LIST) {
          // The largest parts first: usually one of them is what should wait for first use.
          const largest = Object.entries(chunk.modules)
            .sort(([, a], [, b]) => b.renderedLength - a.renderedLength)
            .slice(0, 20)
            .map(([id, m]) => `  ${(m.renderedLength / 1000).toFixed(1)} kB ${relative(here, id)}`);
          this.error(`${text}. Load what grew it on first use with a dynamic import(); see bench/startup/README.md. Largest parts:\n${largest.join("\n")}`);
        }
        this.info(text);
      }
    },
  };
}

export default defineConfig({
  root: here,
  base: "/",
  // The repo's data folder (icon, fonts, OCR data) is copied as-is next to the bundles.
  publicDir: fileURLToPath(new URL("../assets", import.meta.url)),
  plugins: [react(), pdfEngineFiles(), ocrFiles(), firstChunkBudget()],
  // The security worker is a module worker from the app's own origin (worker-src 'self').
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    rolldownOptions: {
      // Text tables only define; without this, the barrel that re-exports them would pull every
      // feature's texts into the first chunk.
      treeshake: { moduleSideEffects: (id: string) => !/[\\/]i18n[\\/][^\\/]+\.ts$/.test(id) },
    },
  },
});
