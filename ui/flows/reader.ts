// The reader in Chromium, served like the host serves it, with a test double of the host behind /ipc/.
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, readFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { IncomingMessage } from "node:http";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { expect } from "vitest";
import { hostCsp, serveStatic, type IpcAnswer, type StaticServer } from "./staticServer";
import { corpusDir } from "../testing/corpus";

export const corpus = corpusDir;
export const corpusFile = (name: string) => join(corpus, name);

const chromiumPath = "/usr/bin/chromium";
const dist = fileURLToPath(new URL("../dist", import.meta.url));

export interface IpcCall {
  command: string;
  args: unknown;
}

/** What the host double answers; tests change it between steps. */
export interface HostAnswers {
  /** `take_opened_files` hands these over once, then nothing. */
  startUp: string[];
  ask: boolean;
  message: "yes" | "no" | "cancel";
  /** What the system open dialog hands back. */
  openPaths: string[];
  /** Where `save_file` says it saved; null answers as a cancelled save dialog. */
  saveDir: string | null;
}

/** A body handed to `save_file`, with the name the page suggested. */
export interface SavedFile {
  name: string;
  bytes: Buffer;
}

// The injected object, its commands going to the test server.
const fakeHost = `(() => {
  window.__nivraAutomation = true;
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

// Each page starts without stored settings or recent files, and records CSP violations and
// every toast shown, so a test can tell that a message never came even after it went away.
const pageSetup = () => {
  localStorage.clear();
  document.addEventListener("securitypolicyviolation", (e) => {
    ((window as any).__cspViolations ??= []).push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  const seen: string[] = ((window as any).__toastsSeen = []);
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof HTMLElement && node.classList.contains("toast")) seen.push(node.textContent ?? "");
      }
    }
  }).observe(document, { childList: true, subtree: true });
};

export interface Reader {
  readonly calls: IpcCall[];
  readonly saved: SavedFile[];
  readonly answers: HostAnswers;
  /** Opens the page, inside the host double unless `plainBrowser`. */
  open(options?: { startUp?: string[]; plainBrowser?: boolean }): Promise<ReaderPage>;
  close(): Promise<void>;
}

export interface ReaderPage {
  readonly page: Page;
  /** Console errors and page errors seen so far. */
  readonly problems: string[];
  /** Fails on any console error, page error or CSP violation, then closes the page. */
  closeClean(): Promise<void>;
}

export async function startReader(): Promise<Reader> {
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing: apt-get install -y chromium`);
  if (!existsSync(join(dist, "index.html"))) throw new Error(`${dist}/index.html is missing: run "npm run build"`);
  const calls: IpcCall[] = [];
  const saved: SavedFile[] = [];
  const answers: HostAnswers = { startUp: [], ask: false, message: "cancel", openPaths: [], saveDir: null };

  const answer = async (command: string, body: Buffer, req: IncomingMessage): Promise<IpcAnswer> => {
    let args: unknown = null;
    try {
      args = JSON.parse(body.toString("utf8"));
    } catch {
      // raw bodies are not recorded
    }
    calls.push({ command, args });
    switch (command) {
      case "take_opened_files": {
        const paths = answers.startUp;
        answers.startUp = [];
        return { json: paths };
      }
      case "read_opened_file": {
        const path = (args as { path?: string })?.path ?? "";
        try {
          return { bytes: await readFile(path) };
        } catch {
          return { status: 400, error: `${path}: No such file or directory (os error 2)` };
        }
      }
      case "plugin:dialog|ask":
        return { json: answers.ask };
      case "plugin:dialog|open":
        return { json: answers.openPaths };
      case "save_file": {
        const name = decodeURIComponent(String(req.headers["x-file-name"] ?? ""));
        saved.push({ name, bytes: body });
        return { json: answers.saveDir === null ? null : join(answers.saveDir, name) };
      }
      case "plugin:dialog|message":
        return { json: answers.message };
      default:
        return { json: null };
    }
  };

  const profile = await mkdtemp(join(tmpdir(), "nivra-flow-"));
  const app = join(profile, "app");
  const server: StaticServer = await serveStatic(snapshotOfDist(app), answer);
  const context: BrowserContext = await chromium.launchPersistentContext(join(profile, "chromium"), {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1280, height: 860 },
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

  return {
    calls,
    saved,
    answers,
    async open({ startUp = [], plainBrowser = false } = {}) {
      calls.length = 0;
      answers.startUp = [...startUp];
      const page = await context.newPage();
      const problems: string[] = [];
      page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
      page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
      await page.addInitScript(pageSetup);
      if (!plainBrowser) await page.addInitScript(fakeHost);
      const response = await page.goto(server.url);
      expect(response?.headers()["content-security-policy"]).toBe(hostCsp);
      // The load event can come before the shell's first effect subscribes to host events, which
      // this host double, unlike the real one, does not hold back until then.
      if (!plainBrowser) await page.waitForFunction(() => "__nivra" in window);
      return {
        page,
        problems,
        async closeClean() {
          expect(problems).toEqual([]);
          expect(await cspViolations(page)).toEqual([]);
          await page.close();
        },
      };
    },
    async close() {
      await context.close();
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A private copy of the built page: a build started elsewhere empties dist, which must not pull
 * the page from under a running flow.
 */
function snapshotOfDist(to: string): string {
  cpSync(dist, to, { recursive: true });
  const html = readFileSync(join(to, "index.html"), "utf8");
  for (const [, ref] of html.matchAll(/(?:src|href)="\/([^"]+)"/g)) {
    if (!existsSync(join(to, ref))) throw new Error(`dist/${ref} is missing: a build was running; build again`);
  }
  return to;
}

export const cspViolations = (page: Page): Promise<string[]> =>
  page.evaluate(() => (window as any).__cspViolations ?? []);

/** The text of every toast shown since the page loaded, in order, busy ones included. */
export const toastsSeen = (page: Page): Promise<string[]> => page.evaluate(() => (window as any).__toastsSeen ?? []);

/** How often `word` occurs on each page in any letter case, in the text pdftotext reads. */
export function hitsPerPage(path: string, word: string): number[] {
  const pages = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" }).split("\f").slice(0, pdfinfoPages(path));
  const needle = word.toLowerCase();
  return pages.map((text) => text.toLowerCase().split(needle).length - 1);
}

/** The page count poppler reads, the judge for the counts our reader shows. */
export function pdfinfoPages(path: string): number {
  const out = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  return Number(/^Pages:\s+(\d+)$/m.exec(out)![1]);
}

/** Delivers a path the way the host hands over a file opened from outside. */
export const emitOpenedFile = (page: Page, path: string) =>
  page.evaluate((p) => window.__NIVRA_HOST__!.emit("opened-file", p), path);

/** The document tabs (not the ribbon's). */
export const documentTabs = (page: Page) => page.locator('[data-doc-tabs] [role="tab"]');
export const documentTab = (page: Page, path: string) => page.locator(`[data-doc-tabs] [role="tab"][title="${path}"]`);

/** The document tab titles (their paths) in order, and the active one. */
export async function tabState(page: Page): Promise<{ tabs: string[]; active: string | null }> {
  return page.evaluate(() => {
    const tabs = [...document.querySelectorAll('[data-doc-tabs] [role="tab"]')];
    const active = tabs.find((t) => t.getAttribute("aria-selected") === "true");
    return { tabs: tabs.map((t) => t.getAttribute("title") ?? ""), active: active?.getAttribute("title") ?? null };
  });
}

/** How many pixels of a page's bitmap carry ink (opaque and not near white); 0 when not painted. */
export function inkOf(page: Page, pageNumber: number): Promise<number> {
  return page.evaluate((n) => {
    const canvas = document.querySelector<HTMLCanvasElement>(`[data-pane="primary"] .nv-page[data-page="${n}"] canvas`);
    if (!canvas || canvas.width === 0 || canvas.height === 0) return 0;
    const data = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 0 && (data[i] < 160 || data[i + 1] < 160 || data[i + 2] < 160)) ink++;
    }
    return ink;
  }, pageNumber);
}

export async function waitForInk(page: Page, pageNumber: number, timeout = 20_000): Promise<void> {
  await expect.poll(() => inkOf(page, pageNumber), { timeout }).toBeGreaterThan(50);
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A page box of the primary pane on screen, or null when it is not laid out. */
export function pageBox(page: Page, pageNumber: number): Promise<Box | null> {
  return page.evaluate((n) => {
    const el = document.querySelector(`[data-pane="primary"] .nv-page[data-page="${n}"]`);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, pageNumber);
}

/** The pages laid out in the primary pane, in document order. */
export const laidOutPages = (page: Page): Promise<number[]> =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('[data-pane="primary"] .nv-page')].map((el) => Number(el.dataset.page)),
  );

/** The active document's reading state from the store. */
export const activeRecord = (page: Page) =>
  page.evaluate(() => {
    const state = window.__nivra!.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId);
    return doc
      ? { name: doc.name, currentPage: doc.currentPage, pageCount: doc.pageCount, scale: doc.scale, rotation: doc.rotation }
      : null;
  });

/** Opens one file through an `opened-file` event and waits until its first page is painted. */
export async function openAndPaint(page: Page, path: string): Promise<void> {
  await emitOpenedFile(page, path);
  await documentTab(page, path).waitFor();
  await expect.poll(() => tabState(page).then((s) => s.active)).toBe(path);
  await waitForInk(page, 1);
}
