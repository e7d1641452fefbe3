import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostCsp, serveStatic, type StaticServer } from "./staticServer";

const chromiumPath = "/usr/bin/chromium";
const dist = fileURLToPath(new URL("../dist", import.meta.url));

let server: StaticServer;
let context: BrowserContext;
let profile: string;
const ipcCalls: Array<{ command: string; body: string }> = [];

beforeAll(async () => {
  if (!existsSync(chromiumPath)) {
    throw new Error(`${chromiumPath} is missing: install it with "apt-get install -y chromium"`);
  }
  if (!existsSync(join(dist, "index.html"))) {
    throw new Error(`${dist}/index.html is missing: run "npm run build" first`);
  }
  server = await serveStatic(dist, (command, body) => {
    ipcCalls.push({ command, body: body.toString("utf8") });
    return { json: command === "take_opened_files" ? ["/tmp/<img src=x onerror=alert(1)>.pdf"] : null };
  });
  profile = await mkdtemp(join(tmpdir(), "nivra-flow-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

afterAll(async () => {
  await context?.close();
  await server?.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

/** Opens the page, recording console errors, page errors and CSP violations. */
async function openPage(initScript?: string) {
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      ((window as any).__cspViolations ??= []).push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (initScript) await page.addInitScript(initScript);
  const response = await page.goto(server.url);
  expect(response?.headers()["content-security-policy"]).toBe(hostCsp);
  await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
  return { page, problems };
}

const violations = (page: Page) => page.evaluate(() => (window as any).__cspViolations ?? []);

describe("entry page", () => {
  it("renders in a plain browser under the host's CSP without errors", async () => {
    const { page, problems } = await openPage();
    expect(await page.title()).toBe("Nivra PDF Reader");
    expect(await page.evaluate(() => (window as any).__nivraOpenedPaths)).toEqual([]);
    await page.waitForTimeout(200);
    expect(problems).toEqual([]);
    expect(await violations(page)).toEqual([]);

    // The policy is really in force: an inline script is refused, so the clean run above means something.
    const inlineRan = await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.append(script);
      return new Promise((resolve) => setTimeout(() => resolve((window as any).__inlineRan === true), 50));
    });
    expect(inlineRan).toBe(false);
    expect(await violations(page)).toEqual([expect.stringMatching(/^script-src/)]);
    await page.close();
  });

  it("inside a host, lists hand-off and event paths as text", async () => {
    // A stand-in for the injected object, with its commands answered by the test server.
    const fakeHost = `(() => {
      const handlers = new Map();
      window.__NIVRA_HOST__ = Object.freeze({
        ipc: location.origin + "/ipc/",
        version: "0.0.0-flow",
        on(event, fn) {
          if (!handlers.has(event)) handlers.set(event, new Set());
          handlers.get(event).add(fn);
          return () => handlers.get(event).delete(fn);
        },
        emit(event, payload) {
          for (const fn of handlers.get(event) ?? []) fn(payload);
        },
      });
    })();`;
    ipcCalls.length = 0;
    const { page, problems } = await openPage(fakeHost);
    const list = page.getByRole("list", { name: "Opened files" });
    await expect.poll(() => list.locator("li").count()).toBe(1);

    await page.evaluate(() => {
      const host = (window as any).__NIVRA_HOST__;
      host.emit("opened-file", "/home/lan/Tài liệu/hợp đồng.pdf");
      host.emit("nivra://drag-drop", { type: "drop", paths: ["/tmp/<b>x</b>.pdf"], position: { x: 1, y: 1 } });
    });
    const expected = ["/tmp/<img src=x onerror=alert(1)>.pdf", "/home/lan/Tài liệu/hợp đồng.pdf", "/tmp/<b>x</b>.pdf"];
    await expect.poll(() => list.locator("li").allTextContents()).toEqual(expected);
    expect(await page.evaluate(() => (window as any).__nivraOpenedPaths)).toEqual(expected);
    expect(await list.locator("img, b").count()).toBe(0);

    const commands = ipcCalls.map((c) => c.command);
    expect(commands).toEqual(expect.arrayContaining(["take_opened_files", "plugin:window|set_title"]));
    expect(ipcCalls.find((c) => c.command === "plugin:window|set_title")?.body).toBe(
      JSON.stringify({ title: "Nivra PDF Reader" }),
    );
    expect(problems).toEqual([]);
    expect(await violations(page)).toEqual([]);
    await page.close();
  });
});
