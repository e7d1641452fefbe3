import { createReadStream, cpSync, existsSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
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

export default defineConfig({
  root: here,
  base: "/",
  // The repo's data folder (icon, fonts, OCR data) is copied as-is next to the bundles.
  publicDir: fileURLToPath(new URL("../assets", import.meta.url)),
  plugins: [react(), pdfEngineFiles()],
  // The security worker is a module worker from the app's own origin (worker-src 'self').
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
  },
});
