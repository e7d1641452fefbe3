import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { copyFile, mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, onTestFinished } from "vitest";
import { corpusDir } from "../testing/corpus";
import {
  binary,
  invokeInPage,
  startHost,
  stillRunning,
  stop,
  webProcessesOf,
  within,
  xdotool,
  type HostOptions,
  type HostSession,
  until,
} from "./hostSession";

type Answer = { status: number; type: string; body: any };
type Point = { x: number; y: number };

/** Probes until `ok`; the time allowed is generous, for a machine busy with other work. */
/** A session for this test alone, ended when the test finishes. */
async function ownHost(options: HostOptions = {}): Promise<HostSession> {
  const host = await startHost(options);
  onTestFinished(() => host.close());
  return host;
}

const invoke = (host: HostSession, name: string, payload?: unknown, headers?: Record<string, string>) =>
  host.run<Answer>(invokeInPage, name, payload ?? {}, headers ?? {});
const openedPaths = (host: HostSession) => host.run<string[]>("return window.__nivraOpenedPaths || [];");
const tabTitles = (host: HostSession) =>
  host.run<string[]>("return [...document.querySelectorAll('[data-doc-tabs] [role=tab]')].map((t) => t.title);");
/** The shell has started: its mirror of the handed-over paths exists. */
const shellStarted = (host: HostSession) =>
  until(() => host.run<boolean>("return Array.isArray(window.__nivraOpenedPaths);"), (v) => v, "the shell to start");
const withTracemonkey = (dir: string) => copyFile(join(corpusDir, "pdfjs-tracemonkey.pdf"), join(dir, "a.pdf"));

async function firstPagePainted(host: HostSession): Promise<void> {
  await until(
    () =>
      host.run<boolean>(`
        const canvas = document.querySelector('.nv-page[data-page="1"] canvas');
        if (!canvas || canvas.width === 0) return false;
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 0; i < data.length; i += 4) if (data[i] < 128) return true;
        return false;
      `),
    (painted) => painted,
    "page 1 to be painted",
    120_000,
  );
}

const center = (r: { x: number; y: number; width: number; height: number }): Point => ({
  x: Math.round(r.x + r.width / 2),
  y: Math.round(r.y + r.height / 2),
});

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

// Starting an app and painting a page take a while on a machine busy with other work.
const slow = { timeout: 300_000 };

describe("the real binary", slow, () => {
  it("hands the command-line files to the page once, switches ignored", async () => {
    const host = await ownHost({
      args: ["a.pdf", "-x", "b.txt"],
      prepare: async (dir) => {
        await withTracemonkey(dir);
        await writeFile(join(dir, "b.txt"), "b");
      },
    });
    const paths = await until(() => openedPaths(host), (p) => p.length >= 2, "the opened files");
    expect(paths).toEqual([join(host.dir, "a.pdf"), join(host.dir, "b.txt")]);
    expect(await invoke(host, "take_opened_files")).toMatchObject({ status: 200, body: [] });
  });

  it("opens a PDF from the command line in a tab and paints its first page", async () => {
    const host = await ownHost({ args: ["a.pdf"], prepare: withTracemonkey });
    const tabs = await until(() => tabTitles(host), (titles) => titles.length > 0, "a tab");
    expect(tabs).toEqual([join(host.dir, "a.pdf")]);
    await firstPagePainted(host);
  });

  it("draws, writes a note and highlights selected text with the real pointer and keys, and saves it all into the opened file", async () => {
    const host = await ownHost({ args: ["a.pdf"], prepare: withTracemonkey });
    const xdo = (...args: string[]) => xdotool(host, ...args);
    await firstPagePainted(host);
    await host.run(`
      [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Comment").click();
      document.querySelector('button[aria-label="Rectangle"]').click();
    `);
    // Where the page's pixels are on the screen: move the pointer within the window and see where the page says it is.
    await host.run(`window.__lastPointer = null; window.addEventListener("pointermove", (e) => { window.__lastPointer = [e.screenX - e.clientX, e.screenY - e.clientY]; });`);
    const middle = center(await host.windowRect());
    await xdo("mousemove", String(middle.x), String(middle.y));
    await xdo("mousemove", String(middle.x + 20), String(middle.y + 20));
    const [dx, dy] = (await until(() => host.run<number[] | null>("return window.__lastPointer;"), (v) => !!v, "a pointer move"))!;
    const box = await host.run<{ x: number; y: number }>(`
      const r = document.querySelector('[data-pane="primary"] .nv-page[data-page="1"]').getBoundingClientRect();
      return { x: r.left, y: r.top };
    `);
    const at = (x: number, y: number) => [String(Math.round(box.x + dx + x)), String(Math.round(box.y + dy + y))];
    await xdo("mousemove", ...at(120, 160));
    await xdo("mousedown", "1");
    for (const step of [20, 60, 100]) await xdo("mousemove", ...at(120 + step, 160 + step / 2));
    await xdo("mouseup", "1");
    await until(() => host.run<number>("return document.querySelectorAll('path.nv-annot-shape').length;"), (n) => n === 1, "the rectangle");

    // A freehand stroke.
    await host.run(`document.querySelector('button[aria-label="Pencil"], button[title^="Pencil"]').click();`);
    await xdo("mousemove", ...at(300, 200));
    await xdo("mousedown", "1");
    for (const [x, y] of [[320, 230], [350, 210], [380, 260]]) await xdo("mousemove", ...at(x, y));
    await xdo("mouseup", "1");
    await until(() => host.run<number>("return document.querySelectorAll('path.nv-annot-ink').length;"), (n) => n === 1, "the stroke");

    // A note typed on the keyboard, in Vietnamese.
    await xdo("key", "alt+n");
    await xdo("mousemove", ...at(450, 120));
    await xdo("click", "1");
    await until(() => host.run<boolean>("return document.activeElement?.tagName === 'TEXTAREA';"), (v) => v, "the note editor");
    await xdo("type", "--delay", "20", "Ghi chú");
    await xdo("key", "ctrl+Return");
    await until(
      () => host.run<string | null>("return document.querySelector('button.nv-annot-note')?.getAttribute('title') ?? null;"),
      (title) => title === "Ghi chú",
      "the note's text",
    );

    // The highlight tool marks the title line selected with the pointer.
    await xdo("key", "alt+h");
    const line = await host.run<{ x: number; y: number; w: number; h: number }>(`
      const span = document.querySelector('[data-pane="primary"] .nv-page[data-page="1"] .nv-text-layer > span');
      const r = span.getBoundingClientRect();
      const page = span.closest('.nv-page').getBoundingClientRect();
      return { x: r.left - page.left, y: r.top - page.top, w: r.width, h: r.height };
    `);
    await xdo("mousemove", ...at(line.x + 2, line.y + line.h / 2));
    await xdo("mousedown", "1");
    for (const f of [0.3, 0.6, 0.95]) await xdo("mousemove", ...at(line.x + f * line.w, line.y + line.h / 2));
    await xdo("mouseup", "1");
    await until(() => host.run<number>("return document.querySelectorAll('div.nv-annot-highlight').length;"), (n) => n > 0, "the highlight");
    await xdo("key", "alt+h");

    await xdo("key", "ctrl+s");
    await until(() => host.run<string>("return document.body.innerText;"), (text) => text.includes("Saved a.pdf"), "the save");
    const file = join(host.dir, "a.pdf");
    const check = await new Promise<number>((resolve) => execFile("qpdf", ["--check", file], (error) => resolve(error ? 1 : 0)));
    expect(check).toBe(0);
    const qdf = await new Promise<string>((resolve) =>
      execFile("qpdf", ["--qdf", "--object-streams=disable", file, "-"], { encoding: "latin1", maxBuffer: 1 << 28 }, (_e, out) => resolve(out)),
    );
    for (const subtype of ["/Square", "/Ink", "/Text", "/Highlight"]) expect(qdf).toContain(`/Subtype ${subtype}`);
    // What was saved is read back from the file as the file's own annotations.
    await until(
      () => host.run<number>("return new Set([...document.querySelectorAll('.nv-file-annot')].map((e) => e.dataset.fileAnnot)).size;"),
      (n) => n === 4,
      "the file annotations",
    );
  });

  it("turns a page and numbers every page from the Organize tab, and saves both into the opened file", async () => {
    const host = await ownHost({ args: ["a.pdf"], prepare: withTracemonkey });
    await firstPagePainted(host);
    const file = join(host.dir, "a.pdf");
    const info = await new Promise<string>((resolve) => execFile("pdfinfo", [file], (_e, out) => resolve(out)));
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)![1]);
    const toast = (text: string) => until(() => host.run<string>("return document.body.innerText;"), (body) => body.includes(text), text);
    await host.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Organize").click();`);
    await host.run(`document.querySelector('button[title^="Rotate the pages clockwise"]').click();`);
    await toast("Rotated 1 page");
    await host.run(`document.querySelector('button[title^="Number the pages"]').click();`);
    await until(() => host.run<boolean>(`return !!document.querySelector('[role=dialog][aria-label="Page Numbers"]');`), (v) => v, "the dialog");
    await host.run(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === "Apply").click();`);
    await toast(`Added to ${pages} pages.`);
    await host.run(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));`);
    await toast("Saved a.pdf");
    const check = await new Promise<number>((resolve) => execFile("qpdf", ["--check", file], (error) => resolve(error ? 1 : 0)));
    expect(check).toBe(0);
    const rotation = await new Promise<string>((resolve) => execFile("pdfinfo", ["-f", "1", "-l", "1", file], (_e, out) => resolve(out)));
    expect(rotation).toMatch(/^Page\s+1 rot:\s+90$/m);
    const last = await new Promise<string>((resolve) => execFile("pdftotext", ["-f", String(pages), "-l", String(pages), file, "-"], (_e, out) => resolve(out)));
    expect(last).toContain(`Page ${pages} of ${pages}`);
  });

  it("saves through the native dialog, then lets the page reopen and overwrite the saved file", async () => {
    const host = await ownHost();
    const name = "Báo cáo tháng 12.pdf";
    const windows = async () =>
      (await xdotool(host, "search", "--onlyvisible", "--name", "Nivra PDF Reader").catch(() => "")).split("\n");
    const before = await windows();
    const saving = invoke(host, "save_file", { raw: [37, 80, 68, 70] }, { "x-file-name": encodeURIComponent(name) });
    // Accept the dialog as a person would: it opens with the name filled in.
    const opened = await until(windows, (w) => w.some((id) => id && !before.includes(id)), "the save dialog");
    const dialog = opened.find((id) => id && !before.includes(id))!;
    await xdotool(host, "windowfocus", "--sync", dialog);
    await xdotool(host, "key", "--window", dialog, "Return");
    const saved = await saving;
    const path = join(host.dir, name);
    expect(saved).toMatchObject({ status: 200, body: path });
    expect(await readFile(path, "utf8")).toBe("%PDF");
    expect(await invoke(host, "write_opened_file", { raw: [49] }, { "x-file-path": encodeURIComponent(path) })).toMatchObject({
      status: 200,
    });
    expect(await readFile(path, "utf8")).toBe("1");
  });

  it("browses a folder on the Open page and opens a PDF from it", async () => {
    const host = await ownHost();
    const folder = join(host.home, "Tài liệu");
    await mkdir(folder);
    const target = join(folder, "báo cáo.pdf");
    await copyFile(join(corpusDir, "pdfjs-sizes.pdf"), target);
    const click = (selector: string) =>
      until(
        () => host.run<boolean>(`const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;`, selector),
        (done) => done,
        `a click on ${selector}`,
      );
    await shellStarted(host);
    const home = `.bs-places button[title="${host.home}"]`;
    await until(
      () =>
        host.run<boolean>(`
          if (document.querySelector(arguments[0])) return true;
          window.dispatchEvent(new KeyboardEvent("keydown", { key: "o", code: "KeyO", ctrlKey: true, bubbles: true }));
          return false;
        `, home),
      (shown) => shown,
      "the Open page",
    );
    await click(home);
    await click(`.bs-entries tr[title="${folder}"]`);
    await click(`.bs-entries tr[title="${target}"]`);
    const tabs = await until(() => tabTitles(host), (titles) => titles.includes(target), "the tab of the browsed file");
    expect(tabs).toContain(target);
  });

  it("makes itself the default PDF app through the desktop's association", async () => {
    const host = await ownHost();
    const apps = join(host.env.XDG_DATA_HOME!, "applications");
    await mkdir(apps, { recursive: true });
    await writeFile(
      join(apps, "com.nivrapdf.reader.desktop"),
      `[Desktop Entry]\nType=Application\nName=Nivra PDF Reader\nExec=${binary} %F\nMimeType=application/pdf;\n`,
    );
    expect(await invoke(host, "is_default_pdf_app")).toMatchObject({ status: 200, body: false });
    expect(await invoke(host, "open_default_apps_settings")).toMatchObject({ status: 200, body: null });
    expect(await invoke(host, "is_default_pdf_app")).toMatchObject({ status: 200, body: true });
  });

  it("offers a close to the page, which lets it through when nothing is unsaved, and the app ends", async () => {
    const host = await ownHost();
    await shellStarted(host);
    // The page may vanish before the answer arrives.
    await invoke(host, "plugin:window|close").catch(() => undefined);
    expect(await within(host.exited!, 30_000, "the app to exit")).toEqual({ code: 0, signal: null });
  });

  it("ends cleanly when its WebDriver session is deleted", async () => {
    const host = await ownHost();
    await host.deleteSession();
    expect(await within(host.exited!, 30_000, "the app to exit")).toEqual({ code: 0, signal: null });
  });

  it("ends with the session of a driver that launched it, which the driver answers as done", async () => {
    const host = await ownHost({ launchedByDriver: true });
    expect(await host.windowHandles()).toHaveLength(1);
    // The driver closes the page first; a page that stayed open made it answer "no such window".
    await host.deleteSession();
    await until(async () => existsSync(`/proc/${host.pid}`), (running) => !running, "the app to exit");
  });
});

describe("a running app", slow, () => {
  let host: HostSession;
  beforeAll(async () => {
    host = await startHost();
  });
  afterAll(async () => {
    await host?.close();
  });

  it("shows the page it runs under automation, in a flag the page cannot change", async () => {
    const flag = await host.run<{ value: unknown; writable: boolean; configurable: boolean }>(`
      const d = Object.getOwnPropertyDescriptor(globalThis, "__nivraAutomation");
      return { value: d.value, writable: d.writable, configurable: d.configurable };
    `);
    expect(flag).toEqual({ value: true, writable: false, configurable: false });
  });

  it("lets a second instance hand over its files and exit without a window", async () => {
    const handed = join(host.dir, "handed over.pdf");
    await writeFile(handed, "%PDF-1.4 handed");
    const before = (await openedPaths(host)).length;
    const second = spawn(binary, ["handed over.pdf", "missing.pdf"], { cwd: host.dir, env: host.env, stdio: "ignore" });
    const code = await new Promise<number | null>((resolve) => second.on("exit", resolve));
    expect(code).toBe(0);
    const paths = await until(() => openedPaths(host), (p) => p.length > before, "the handed-off file");
    expect(paths.slice(before)).toEqual([handed]);
    expect(await host.windowHandles()).toHaveLength(1);
  });

  it("delivers the real path of a file dropped on the window", async () => {
    const dropped = join(host.dir, "dropped.pdf");
    await writeFile(dropped, "%PDF-1.4 dropped");
    await host.run(`window.__drags = []; window.__NIVRA_HOST__.on("nivra://drag-drop", (e) => window.__drags.push(e.type));`);
    const source = spawn(join(binary, "../nivra-drag-source"), [dropped], { env: host.env, stdio: "ignore" });
    onTestFinished(() => stop(source, "the drag source").then(() => undefined));
    const id = (await xdotool(host, "search", "--sync", "--onlyvisible", "--name", "nivra-drag-source")).split("\n")[0];
    const geometry = Object.fromEntries(
      (await xdotool(host, "getwindowgeometry", "--shell", id)).split("\n").map((l) => l.split("=")),
    ) as Record<string, string>;
    const frame = await host.windowRect();
    const from = center({ x: +geometry.X, y: +geometry.Y, width: +geometry.WIDTH, height: +geometry.HEIGHT });
    const to = center(frame);
    const over = (p: Point) => p.x >= frame.x && p.x < frame.x + frame.width && p.y >= frame.y && p.y < frame.y + frame.height;
    expect(over(from), "the drag source must not lie on the window").toBe(false);

    const before = (await openedPaths(host)).length;
    const move = (p: Point) => xdotool(host, "mousemove", String(Math.round(p.x)), String(Math.round(p.y)));
    await move(from);
    await xdotool(host, "mousedown", "1");
    try {
      for (const f of [0.1, 0.3, 0.5, 0.7, 0.9, 1]) await move({ x: from.x + (to.x - from.x) * f, y: from.y + (to.y - from.y) * f });
      // Every nudge is one more motion for the drag; the host reports the drag once it is over the window.
      let nudge = 0;
      await until(
        async () => {
          await move({ x: to.x + (nudge++ % 2) * 8, y: to.y });
          return host.run<string[]>("return window.__drags;");
        },
        (drags) => drags.includes("over"),
        "the drag over the window",
      );
    } finally {
      await xdotool(host, "mouseup", "1");
    }
    const paths = await until(() => openedPaths(host), (p) => p.length > before, "the dropped path");
    expect(paths.at(-1)).toBe(dropped);
  });

  it("writes a file only after the page read it, through a temporary file", async () => {
    const target = join(host.dir, "written.pdf");
    await writeFile(target, "old");
    const header = { "x-file-path": encodeURIComponent(target) };
    expect(await invoke(host, "write_opened_file", { raw: [110, 101, 119] }, header)).toMatchObject({
      status: 400,
      body: "chỉ ghi được tệp đang mở",
    });
    expect(await invoke(host, "read_opened_file", { path: target })).toMatchObject({
      status: 200,
      type: "application/octet-stream",
      body: [...Buffer.from("old")],
    });
    expect(await invoke(host, "write_opened_file", { raw: [110, 101, 119] }, header)).toMatchObject({ status: 200, body: null });
    expect(await readFile(target, "utf8")).toBe("new");
    expect(existsSync(`${target}.nivra-tmp`)).toBe(false);
  });

  it("serves the entry page with its security policy for unknown routes", async () => {
    const page = await host.run<{ status: number; csp: string | null; type: string | null; html: string }>(`
      const r = await fetch("/some/client/route");
      return { status: r.status, csp: r.headers.get("content-security-policy"), type: r.headers.get("content-type"), html: await r.text() };
    `);
    expect(page.status).toBe(200);
    expect(page.type).toBe("text/html");
    expect(page.html).toContain("<!doctype html>");
    expect(page.csp).toBe(
      "default-src 'self'; base-uri 'self'; connect-src 'self' ipc: blob: data:; font-src 'self' data:; " +
        "frame-src 'self' blob:; img-src 'self' blob: data:; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; " +
        "style-src 'self' 'unsafe-inline'; worker-src 'self' blob:",
    );
    await until(async () => host.log(), (l) => l.includes("Asset `/some/client/route` not found; fallback to index.html"), "the fallback log line");
  });

  it("answers the transport's error forms", async () => {
    expect(await invoke(host, "nope")).toMatchObject({ status: 404, body: "Command nope not found" });
    expect(await invoke(host, "plugin:window|set_always_on_top")).toMatchObject({
      status: 403,
      body: "Command plugin:window|set_always_on_top not allowed by ACL",
    });
    expect(await invoke(host, "read_opened_file", {})).toMatchObject({
      status: 400,
      body: "invalid args `path` for command `read_opened_file`: missing field `path`",
    });
    expect(await invoke(host, "print_page", { jobId: 1 })).toMatchObject({ status: 400, body: "print_page cần ảnh trang dạng raw" });
  });

  it("answers the desktop services from the real platform", async () => {
    const folder = join(host.dir, "listed");
    await mkdir(folder);
    for (const name of ["a.pdf", "c.pdf", "d.pdf", "b.txt"]) await writeFile(join(folder, name), "%PDF-1.4");
    const places = await invoke(host, "list_places");
    expect(places.status).toBe(200);
    expect(places.body).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ kind: "home", label: "", driveType: "" }),
        { kind: "drive", path: "/", label: "", driveType: "fixed" },
      ]),
    );
    const listing = await invoke(host, "list_dir", { path: folder });
    expect(listing.body.path).toBe(folder);
    expect(listing.body.entries.map((e: { name: string }) => e.name).sort()).toEqual(["a.pdf", "c.pdf", "d.pdf"]);
    const user = await invoke(host, "user_name");
    expect(typeof user.body).toBe("string");
    expect(await invoke(host, "is_default_pdf_app")).toMatchObject({ status: 200, body: false });
    expect(await invoke(host, "open_external", { url: "file:///etc/passwd" })).toMatchObject({
      status: 400,
      body: "chỉ mở được liên kết http, https, mailto",
    });
    expect(await invoke(host, "open_saved_file", { path: join(folder, "a.pdf"), reveal: false })).toMatchObject({
      status: 400,
      body: "chỉ mở được tệp vừa lưu",
    });
  });

  it("gives the page a secure context with Web Crypto and lasting local storage", async () => {
    const facts = await host.run<[boolean, boolean, boolean]>(`
      localStorage.setItem("nivra-e2e", "1");
      return [isSecureContext, typeof crypto.subtle?.digest === "function", localStorage.getItem("nivra-e2e") === "1"];
    `);
    expect(facts).toEqual([true, true, true]);
  });

  it("has the system's speech synthesis with English voices for read-aloud", async () => {
    const voices = await until(
      () =>
        host.run<string[]>(`
          if (!("speechSynthesis" in window)) return ["none"];
          return speechSynthesis.getVoices().map((v) => v.lang);
        `),
      (langs) => langs.length > 0,
      "the speech voices",
    );
    expect(voices.some((lang) => /^en\b/i.test(lang))).toBe(true);
  });

  it("keeps the window at least 800 by 500", async () => {
    const rect = await host.setWindowRect({ width: 400, height: 300 });
    expect(rect.width).toBeGreaterThanOrEqual(800);
    expect(rect.height).toBeGreaterThanOrEqual(500);
  });

  it("replaces a crashed web process with a reloaded page while the host keeps running", async () => {
    // Its own runtime folder makes this a first instance beside the driven one.
    const runtime = join(host.dir, "runtime-crash");
    await mkdir(runtime, { mode: 0o700 });
    await copyFile(join(corpusDir, "pdfjs-sizes.pdf"), join(host.dir, "crash.pdf"));
    const app = spawn(binary, ["crash.pdf"], { cwd: host.dir, env: { ...host.env, XDG_RUNTIME_DIR: runtime }, stdio: "ignore" });
    let exited = false;
    app.on("exit", () => (exited = true));
    onTestFinished(() => stop(app, "the crashed app").then(() => undefined));
    // Killed during its own start-up handshake, WebKit itself aborts; a crash comes once the page is up,
    // which shows in the window's title naming the opened file.
    await until(
      () => xdotool(host, "search", "--name", "^crash\\.pdf - ").catch(() => ""),
      (ids) => ids.length > 0,
      "the page to open crash.pdf",
      120_000,
    );
    const [first] = webProcessesOf(app.pid!);
    process.kill(first, "SIGKILL");
    await until(async () => webProcessesOf(app.pid!), (p) => p.length > 0 && !p.includes(first), "a new web process");
    expect(exited).toBe(false);
  });
});
