// The Vite config that bundles a benchmark's entry.ts for node into <dir>/.build/<outDir>/<name>.mjs.
// Plain config (no imports of vite) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

export function nodeBundle(dirUrl, outDir, name) {
  const at = (rel) => fileURLToPath(new URL(rel, dirUrl));
  return {
    root: at("."),
    publicDir: false,
    logLevel: "warn",
    ssr: { noExternal: true },
    build: {
      ssr: at("./entry.ts"),
      outDir: at(`./.build/${outDir}`),
      emptyOutDir: true,
      target: "node20",
      rollupOptions: { output: { entryFileNames: `${name}.mjs` } },
    },
  };
}
