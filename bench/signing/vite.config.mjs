// Bundles the signature verifier for node. Plain config (no imports of vite) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

export default {
  root: fileURLToPath(new URL(".", import.meta.url)),
  publicDir: false,
  logLevel: "warn",
  ssr: { noExternal: true },
  build: {
    ssr: fileURLToPath(new URL("./entry.ts", import.meta.url)),
    outDir: fileURLToPath(new URL("./.build/verifier", import.meta.url)),
    emptyOutDir: true,
    target: "node20",
    rollupOptions: { output: { entryFileNames: "verifier.mjs" } },
  },
};
