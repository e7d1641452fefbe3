// Bundles the benchmark page with the security worker, as the app bundles it. Plain config (no
// imports of vite) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

export default {
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "/",
  publicDir: false,
  logLevel: "warn",
  worker: { format: "es" },
  build: {
    outDir: fileURLToPath(new URL("../.build/page", import.meta.url)),
    emptyOutDir: true,
    target: "es2022",
  },
};
