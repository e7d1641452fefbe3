// The real app built against the local update server: a portable copy replaces itself with a newer
// signed release and restarts into it; with no newer release About says the copy is up to date.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { chmod, copyFile, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, until, within, type HostSession } from "./hostSession";

// Set by scripts/test.sh, which builds this copy with the server's address, the test CA and key.
const updateBinary = process.env.NIVRA_UPDATE_BINARY;
const pki = process.env.NIVRA_UPDATE_PKI ?? "";
const port = process.env.NIVRA_UPDATE_PORT ?? "";
const serverScript = fileURLToPath(new URL("../../scripts/update-server.py", import.meta.url));

// The "new release": a small program that notes it was started, so the restart is observable.
const stubSource = `#include <stdio.h>
#include <stdlib.h>
int main(void) {
  FILE* f = fopen(getenv("NIVRA_UPDATE_MARK"), "w");
  if (!f) return 1;
  fputs("0.2.0\\n", f);
  return fclose(f) != 0;
}
`;

describe.skipIf(!updateBinary)("update against the local server", () => {
  let www = "";
  let server: ChildProcess;

  beforeAll(async () => {
    www = await mkdtemp(join(tmpdir(), "nivra-update-www-"));
    server = spawn("/usr/bin/python3", [serverScript, "--root", www, "--cert", join(pki, "server.pem"), "--key", join(pki, "server.key"), "--port", port], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    // The server names its port once it listens.
    await within(new Promise<void>((resolve) => createInterface({ input: server.stdout! }).once("line", () => resolve())), 20_000, "the update server");
  });
  afterAll(async () => {
    server?.kill();
    await rm(www, { recursive: true, force: true });
  });

  async function publish(version: string, status?: number): Promise<void> {
    const manifest = join(www, "latest.json");
    await rm(`${manifest}.status`, { force: true });
    if (status) await writeFile(`${manifest}.status`, String(status));
    const signature = (await readFile(join(www, "package.minisig"), "utf8").catch(() => ""));
    const url = `https://127.0.0.1:${port}/package.bin`;
    await writeFile(manifest, JSON.stringify({ version, platforms: { "linux-x86_64": { url, signature: Buffer.from(signature).toString("base64") } } }));
  }

  /** A portable copy of the test build in a folder of its own. */
  async function portableCopy(): Promise<{ folder: string; path: string }> {
    const folder = await mkdtemp(join(tmpdir(), "nivra-portable-"));
    const path = join(folder, "nivra-pdf-reader");
    await copyFile(updateBinary!, path);
    await chmod(path, 0o755);
    return { folder, path };
  }

  const noticeTitle = (host: HostSession) =>
    host.run<string>("return document.querySelector('.update-notice strong')?.textContent ?? '';");

  it("downloads a newer signed release, replaces the portable binary and restarts into it", async () => {
    const source = join(www, "stub.c");
    await writeFile(source, stubSource);
    execFileSync("cc", ["-O2", "-o", join(www, "package.bin"), source]);
    execFileSync("minisign", ["-S", "-s", join(pki, "minisign.key"), "-m", join(www, "package.bin"), "-x", join(www, "package.minisig"), "-t", "version:0.2.0"]);
    await publish("0.2.0");
    const copy = await portableCopy();
    const mark = join(copy.folder, "restarted.txt");
    const host = await startHost({ binary: copy.path, env: { NIVRA_UPDATE_MARK: mark } });
    try {
      // The automatic check runs some seconds after start.
      await until(() => noticeTitle(host), (t) => t.includes("0.2.0"), "the update notice");
      expect(await host.run<string>("return document.querySelector('.update-notice p').textContent;")).toMatch(/replaces itself and restarts/);
      await host.run("document.querySelector('.update-notice .primary').click();");
      const exit = await within(host.exited!, 60_000, "the app to restart into the new release");
      expect(exit).toEqual({ code: 0, signal: null });
      expect(await readFile(mark, "utf8")).toBe("0.2.0\n");
      expect((await readFile(copy.path)).equals(await readFile(join(www, "package.bin")))).toBe(true);
    } finally {
      await host.close().catch(() => undefined);
      await rm(copy.folder, { recursive: true, force: true });
    }
  });

  it.each([
    ["204", () => publish("0.2.0", 204)],
    ["the same version", () => publish("0.1.0")],
  ])("About says the copy is up to date for %s", async (_name, prepare) => {
    await prepare();
    const host = await startHost({ binary: updateBinary });
    try {
      // Ctrl+O opens the backstage once the shell listens for keys; until then the key is asked again.
      const openBackstage = `if (!document.querySelector('[data-backstage]'))
          window.dispatchEvent(new KeyboardEvent("keydown", { key: "o", code: "KeyO", ctrlKey: true, bubbles: true }));
        return Boolean(document.querySelector('[data-backstage]'));`;
      await until(() => host.run<boolean>(openBackstage), (v) => v, "the backstage", 30_000);
      await host.run("[...document.querySelectorAll('.bs-item')].find((b) => b.title === 'About').click();");
      await until(() => host.run<boolean>("return Boolean(document.querySelector('.bs-update-check button'));"), (v) => v, "the About page", 20_000);
      await host.run("document.querySelector('.bs-update-check button').click();");
      const said = await until(
        () => host.run<string>("return document.querySelector('.bs-update-check p')?.textContent ?? '';"),
        (t) => t !== "",
        "the check's answer",
        20_000,
      );
      expect(said).toBe("You have the latest version.");
      expect(await noticeTitle(host)).toBe("");
    } finally {
      await host.close();
    }
  });
});
