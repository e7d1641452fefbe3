// Runs the in-app OCR benchmark through Vitest, which drives the real app with the end-to-end
// harness. Plain config (no imports of vitest) so it loads from outside ui/.
import { fileURLToPath } from "node:url";

export default {
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    environment: "node",
    globals: true,
    include: ["appBench.ts"],
    testTimeout: 3_600_000,
    hookTimeout: 600_000,
  },
};
