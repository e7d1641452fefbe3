// The application frame in Chromium: home screen, recent list, backstage, language, ribbon fitting, keys.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveStatic, type IpcAnswer, type StaticServer } from "./staticServer";
import { pdfinfoPages } from "./reader";
import { corpusDir } from "../testing/corpus";

const chromiumPath = "/usr/bin/chromium";
const dist = fileURLToPath(new URL("../dist", import.meta.url));
const tracemonkey = `${corpusDir}/pdfjs-tracemonkey.pdf`;

let startUp: string[] = [];
let server: StaticServer;
let browser: Browser;

async function host(command: string, body: Buffer): Promise<IpcAnswer> {
  const args = command.startsWith("read_") ? (JSON.parse(body.toString("utf8")) as { path: string }) : null;
  switch (command) {
    case "take_opened_files": {
      const paths = startUp;
      startUp = [];
      return { json: paths };
    }
    case "read_opened_file":
      try {
        return { bytes: await readFile(args!.path) };
      } catch {
        return { status: 400, error: "No such file or directory (os error 2)" };
      }
    case "list_places":
      return { json: [] };
    case "is_default_pdf_app":
      return { json: false };
    default:
      return { json: null };
  }
}

// The host object the desktop injects, talking to the test server.
const fakeHost = () => {
  (window as any).__nivraAutomation = true;
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  (window as any).__NIVRA_HOST__ = Object.freeze({
    ipc: location.origin + "/ipc/",
    version: "0.0.0-frame",
    on(event: string, fn: (payload: unknown) => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(fn);
      return () => handlers.get(event)!.delete(fn);
    },
    emit(event: string, payload: unknown) {
      for (const fn of handlers.get(event) ?? []) fn(payload);
    },
  });
};

/** A page on a fresh profile; `seed` runs in the page before the app, to fill storage. */
async function openPage(options: { files?: string[]; seed?: () => void; width?: number } = {}): Promise<Page> {
  startUp = options.files ?? [];
  const context = await browser.newContext({ viewport: { width: options.width ?? 1280, height: 800 } });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(e.message));
  await page.addInitScript(() => localStorage.clear());
  if (options.seed) await page.addInitScript(options.seed);
  await page.addInitScript(fakeHost);
  await page.goto(server.url);
  (page as any).problems = problems;
  return page;
}

async function close(page: Page): Promise<void> {
  expect((page as any).problems).toEqual([]);
  await page.context().close();
}

async function openDocument(page: Page): Promise<void> {
  await page.locator(`[role="tab"][title="${tracemonkey}"]`).waitFor();
  await page.locator(".status-bar").getByText(`/ ${pdfinfoPages(tracemonkey)}`).waitFor();
}

const cursorMode = (page: Page) => page.evaluate(() => window.__nivra!.documentStore.get().cursorMode);
const statusText = (page: Page) => page.locator(".status-bar [role=status]").innerText();

beforeAll(async () => {
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing`);
  if (!existsSync(join(dist, "index.html"))) throw new Error(`${dist}/index.html is missing: run "npm run build"`);
  server = await serveStatic(dist, host);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("home screen and recent list", () => {
  it("a fresh profile shows the empty state and Ready", async () => {
    const page = await openPage();
    await page.getByRole("heading", { name: "No files opened yet" }).waitFor();
    expect(await statusText(page)).toBe("Ready");
    expect(await page.getByRole("button", { name: "Clear List" }).count()).toBe(0);
    expect(await page.getByRole("searchbox", { name: "Filter recent files" }).count()).toBe(0);
    // Controls that need a document are disabled.
    expect(await page.getByRole("button", { name: "Fit Width" }).first().isDisabled()).toBe(true);
    await close(page);
  });

  it("seeded entries appear in their groups; Clear List keeps the pinned ones", async () => {
    const page = await openPage({
      seed: () => {
        const day = 86_400_000;
        const now = new Date();
        const at = (daysBack: number, hour: number) =>
          new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack, hour).getTime();
        const entry = (name: string, openedAt: number, pinned?: boolean) => ({
          path: `/home/lan/Tài liệu/${name}`,
          name,
          pageCount: 10,
          lastPage: 4,
          openedAt,
          ...(pinned ? { pinned } : {}),
        });
        const list = [
          entry("pinned.pdf", at(90, 9), true),
          entry("today.pdf", Date.now() - 1000),
          entry("yesterday.pdf", at(1, 12)),
          entry("week.pdf", at(3, 12)),
          entry("month.pdf", Date.now() - 20 * day),
          entry("old.pdf", Date.now() - 60 * day),
        ];
        if (!localStorage.getItem("seeded")) {
          localStorage.setItem("nivra-recent-files", JSON.stringify(list));
          localStorage.setItem("seeded", "1");
        }
      },
    });
    const groups = () =>
      page.locator(".recent-table tbody").evaluateAll((bodies) =>
        bodies.map((b) => [b.querySelector("th")!.textContent, [...b.querySelectorAll(".recent-name")].map((n) => n.textContent)]),
      );
    await page.locator(".recent-table").waitFor();
    expect(await groups()).toEqual([
      ["Pinned", ["pinned.pdf"]],
      ["Today", ["today.pdf"]],
      ["Yesterday", ["yesterday.pdf"]],
      ["This week", ["week.pdf"]],
      ["This month", ["month.pdf"]],
      ["Older", ["old.pdf"]],
    ]);
    const yesterdayRow = page.locator('.recent-row[data-path$="yesterday.pdf"]');
    expect(await yesterdayRow.innerText()).toMatch(/Page 4\/10[\s\S]*Yesterday, 12:00 PM/);
    expect(await yesterdayRow.getAttribute("title")).toBe("/home/lan/Tài liệu/yesterday.pdf");

    await page.getByRole("searchbox", { name: "Filter recent files" }).fill("MONTH");
    expect(await groups()).toEqual([["This month", ["month.pdf"]]]);
    await page.getByRole("searchbox", { name: "Filter recent files" }).fill("");

    // Delete on a focused row removes it.
    await page.locator('.recent-row[data-path$="old.pdf"]').focus();
    await page.keyboard.press("Delete");
    await expect.poll(() => page.locator(".recent-row").count()).toBe(5);

    await page.getByRole("button", { name: "Clear List" }).click();
    expect(await groups()).toEqual([["Pinned", ["pinned.pdf"]]]);
    expect(await page.getByRole("button", { name: "Clear List" }).count()).toBe(0);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("nivra-recent-files")!));
    expect(stored.map((e: { name: string }) => e.name)).toEqual(["pinned.pdf"]);
    await close(page);
  });
});

describe("backstage and settings", () => {
  it("Ctrl+D opens the properties of the open document; Escape goes back", async () => {
    const page = await openPage({ files: [tracemonkey] });
    await openDocument(page);
    await page.keyboard.press("Control+d");
    const backstage = page.getByRole("dialog", { name: "File" });
    await backstage.getByRole("heading", { name: "Document Properties" }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Back");
    const value = (label: string) => backstage.getByRole("row", { name: label }).locator("td").innerText();
    expect(await value("File name")).toBe("pdfjs-tracemonkey.pdf");
    expect(await value("Location")).toBe(corpusDir);
    expect(await value("Pages")).toBe(String(pdfinfoPages(tracemonkey)));
    // Poppler's page size in points, in whole millimetres.
    const [, width, height] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(execFileSync("pdfinfo", [tracemonkey], { encoding: "utf8" }))!;
    const mm = (points: string) => Math.round((Number(points) / 72) * 25.4);
    expect(await value("Current page size")).toBe(`${mm(width)} × ${mm(height)} mm`);
    await expect.poll(() => value("PDF version")).toBe("1.4");
    expect(await value("Password protected")).toBe("No");
    await page.keyboard.press("Escape");
    await backstage.waitFor({ state: "detached" });
    await close(page);
  });

  it("choosing Tiếng Việt switches the whole frame at once", async () => {
    const page = await openPage();
    await page.getByRole("button", { name: "File", exact: true }).click();
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("radio", { name: "Tiếng Việt" }).check();
    await page.getByRole("heading", { name: "Cài đặt" }).waitFor();
    await page.keyboard.press("Escape");
    expect(await statusText(page)).toBe("Sẵn sàng");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("vi");
    expect(await page.evaluate(() => localStorage.getItem("nivra-language"))).toBe("vi");
    await page.getByRole("tab", { name: "Trang chủ" }).waitFor();
    await page.getByRole("heading", { name: "Chưa có tệp nào được mở" }).waitFor();
    await close(page);
  });
});

describe("ribbon fitting", () => {
  it("narrows, then compacts the group with the most large buttons, then scrolls", async () => {
    const page = await openPage({ width: 1600 });
    const state = () =>
      page.evaluate(() => {
        const body = document.querySelector(".rb-body")!;
        return {
          narrow: body.classList.contains("narrow"),
          compact: [...body.querySelectorAll(".rb-group.compact")].map((g) => g.getAttribute("aria-label")),
          left: !!document.querySelector(".rb-arrow-left"),
          right: !!document.querySelector(".rb-arrow-right"),
        };
      });
    await page.locator(".rb-body").waitFor();
    expect(await state()).toMatchObject({ compact: [], left: false, right: false });

    await page.setViewportSize({ width: 900, height: 800 });
    await expect.poll(async () => (await state()).compact[0]).toBe("Tools");
    const at900 = await state();
    expect(at900.narrow).toBe(true);
    expect(at900.left).toBe(false);
    // Groups without large buttons (Go To, Find) are never compacted.
    expect(at900.compact).not.toContain("Go To");

    await page.setViewportSize({ width: 600, height: 800 });
    await expect.poll(async () => (await state()).right).toBe(true);
    const at600 = await state();
    expect(at600).toMatchObject({ narrow: true, left: false });
    expect(at600.compact).toEqual(expect.arrayContaining(["Tools", "Zoom", "Rotate", "File"]));
    expect(at600.compact).not.toContain("Find");

    await page.getByRole("button", { name: "Scroll the ribbon right" }).click();
    await expect.poll(async () => (await state()).left).toBe(true);
    // A vertical wheel turn over the ribbon scrolls it sideways.
    const scroller = page.locator(".rb-scroller");
    await scroller.evaluate((s) => (s.scrollLeft = 0));
    await scroller.hover();
    await page.mouse.wheel(0, 120);
    await expect.poll(() => scroller.evaluate((s) => s.scrollLeft)).toBeGreaterThan(0);

    // Wide again: everything back, no arrows.
    await page.setViewportSize({ width: 1600, height: 800 });
    await expect.poll(state).toEqual({ narrow: false, compact: [], left: false, right: false });
    await close(page);
  });
});

describe("keys", () => {
  it("typing hvs in the zoom field does not switch tools", async () => {
    const page = await openPage({ files: [tracemonkey] });
    await openDocument(page);
    const zoom = page.getByRole("textbox", { name: "Zoom level" });
    await zoom.click();
    await page.keyboard.type("hvs");
    expect(await zoom.inputValue()).toBe("hvs");
    expect(await cursorMode(page)).toBe("select");
    await page.keyboard.press("Escape");
    expect(await cursorMode(page)).toBe("select");
    await expect.poll(() => zoom.inputValue()).toMatch(/^\d+%$/);
    // Out of the field the same letters are tools.
    await page.keyboard.press("h");
    expect(await cursorMode(page)).toBe("hand");
    // Ctrl+G reaches the page field, which keeps digits only.
    await page.keyboard.press("Control+g");
    const pageField = page.getByRole("textbox", { name: "Page number (Ctrl+G)" });
    await expect.poll(() => pageField.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("1x2");
    expect(await pageField.inputValue()).toBe("12");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => window.__nivra!.documentStore.get().documents[0].currentPage)).toBe(12);
    expect(await cursorMode(page)).toBe("hand");
    await close(page);
  });

  it("Escape in read mode: the dialog first, then auto-scroll, then read mode, then the tool", async () => {
    const page = await openPage({ files: [tracemonkey] });
    await openDocument(page);
    const app = () => page.evaluate(() => window.__nivra!.appState.get());
    await page.keyboard.press("s");
    await page.keyboard.press("Control+h");
    await page.getByRole("toolbar", { name: "Read mode toolbar" }).waitFor();
    expect(await page.locator(".ribbon").count()).toBe(0);
    await page.keyboard.press("Control+Shift+h");
    await page.keyboard.press("F1");
    await page.getByRole("dialog", { name: "Keyboard Shortcuts" }).waitFor();

    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Keyboard Shortcuts" }).waitFor({ state: "detached" });
    expect(await app()).toMatchObject({ readMode: true, autoScroll: true });
    await page.keyboard.press("Escape");
    expect(await app()).toMatchObject({ readMode: true, autoScroll: false });
    await page.keyboard.press("Escape");
    expect(await app()).toMatchObject({ readMode: false });
    await page.locator(".ribbon").waitFor();
    expect(await cursorMode(page)).toBe("snapshot");
    await page.keyboard.press("Escape");
    expect(await cursorMode(page)).toBe("select");
    await close(page);
  });
});
