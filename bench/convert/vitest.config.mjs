// Runs one conversion benchmark job through Vitest, which loads the TypeScript converters as the
// unit tests do. Plain config (no imports of vitest) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

const ui = fileURLToPath(new URL("../../ui/", import.meta.url));

export default {
  root: fileURLToPath(new URL(".", import.meta.url)),
  resolve: { alias: [{ find: /^pdfjs-dist$/, replacement: `${ui}node_modules/pdfjs-dist/legacy/build/pdf.mjs` }] },
  server: { fs: { allow: [ui, fileURLToPath(new URL(".", import.meta.url))] } },
  test: {
    environment: "node",
    include: ["convertBench.ts"],
    setupFiles: [`${ui}testing/engineSetup.ts`],
    testTimeout: 3_600_000,
  },
};
