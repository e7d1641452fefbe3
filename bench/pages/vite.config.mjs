// Bundles the page tools for node. Plain config (no imports of vite) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

export default {
  root: fileURLToPath(new URL(".", import.meta.url)),
  publicDir: false,
  logLevel: "warn",
  ssr: { noExternal: true },
  build: {
    ssr: fileURLToPath(new URL("./entry.ts", import.meta.url)),
    outDir: fileURLToPath(new URL("./.build/pages", import.meta.url)),
    emptyOutDir: true,
    target: "node20",
    rollupOptions: { output: { entryFileNames: "pages.mjs" } },
  },
};
