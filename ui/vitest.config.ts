import { defineConfig } from "vitest/config";

export default defineConfig({
  resolve: {
    // Node 20 lacks what the engine's modern build uses (Iterator helpers and more); the app
    // bundle, built from vite.config.ts, keeps the modern build.
    alias: [{ find: /^pdfjs-dist$/, replacement: "pdfjs-dist/legacy/build/pdf.mjs" }],
  },
  test: {
    environment: "node",
    include: ["**/*.test.ts"],
    // Browser flows and the host end-to-end tests have their own runners.
    exclude: ["node_modules/**", "dist/**", "e2e/**", "flows/**"],
    setupFiles: ["testing/engineSetup.ts"],
  },
});
