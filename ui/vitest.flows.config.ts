import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["flows/**/*.test.ts"],
    // The machine is small and shared: time limits are for hangs, not for a slow moment.
    testTimeout: 150_000,
    hookTimeout: 60_000,
    // A poll waits for something the page must show; one second is too short under load.
    expect: { poll: { timeout: 15_000 } },
    // One browser at a time on a small machine.
    fileParallelism: false,
  },
});
