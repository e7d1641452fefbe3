// Bundles the reference page. Plain config (no imports) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const engine = fileURLToPath(new URL("../../../ui/node_modules/pdfjs-dist/", import.meta.url));

export default {
  root: here,
  base: "/ref/",
  publicDir: false,
  logLevel: "warn",
  resolve: { alias: [{ find: /^pdfjs-dist(\/.*)?$/, replacement: `${engine}$1` }] },
  build: {
    outDir: fileURLToPath(new URL("../.build/ref", import.meta.url)),
    emptyOutDir: true,
    target: "es2022",
  },
};
