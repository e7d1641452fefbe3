import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["**/*.test.ts"],
    // Browser flows and the host end-to-end tests have their own runners.
    exclude: ["node_modules/**", "dist/**", "e2e/**", "flows/**"],
  },
});
