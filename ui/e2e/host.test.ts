import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { copyFile, mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { binary, invokeInPage, startHost, webProcessesOf, type HostSession } from "./hostSession";


type Answer = { status: number; type: string; body: any };

let host: HostSession;
const invoke = (name: string, payload?: unknown, headers?: Record<string, string>) =>
  host.run<Answer>(invokeInPage, name, payload ?? {}, headers ?? {});

async function until<T>(probe: () => Promise<T>, ok: (v: T) => boolean, what: string): Promise<T> {
  let last: T | undefined;
  for (let i = 0; i < 100; i++) {
    last = await probe();
    if (ok(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}; last value ${JSON.stringify(last)}`);
}

const openedPaths = () => host.run<string[]>("return window.__nivraOpenedPaths || [];");

beforeAll(async () => {
  host = await startHost(["a.pdf", "-x", "b.txt"], async (dir) => {
    await copyFile(join(corpusDir, "pdfjs-tracemonkey.pdf"), join(dir, "a.pdf"));
    await writeFile(join(dir, "b.txt"), "b");
    await writeFile(join(dir, "c.pdf"), "%PDF-1.4 c");
    await writeFile(join(dir, "d.pdf"), "old");
  });
});

afterAll(async () => {
  await host?.close();
});

describe("the real binary", () => {
  it("hands the command-line files to the page once, switches ignored", async () => {
    const paths = await until(openedPaths, (p) => p.length >= 2, "the opened files");
    expect(paths).toEqual([join(host.dir, "a.pdf"), join(host.dir, "b.txt")]);
    expect(await invoke("take_opened_files")).toMatchObject({ status: 200, body: [] });
  });

  it("opens a PDF from the command line in a tab and paints its first page", async () => {
    const tab = await until(
      () => host.run<string[]>("return [...document.querySelectorAll('[data-doc-tabs] [role=tab]')].map((t) => t.title);"),
      (titles) => titles.length > 0,
      "a tab",
    );
    expect(tab).toEqual([join(host.dir, "a.pdf")]);
    // Painted: the first page's bitmap exists and is not blank.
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
    );
  });

  it("draws, writes a note and highlights selected text with the real pointer and keys, and saves it all into the opened file", async () => {
    const xdo = (...args: string[]) =>
      new Promise<string>((resolve) => execFile("xdotool", args, { env: host.env, timeout: 20_000 }, (_e, out) => resolve(out.trim())));
    await host.run(`
      [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Comment").click();
      document.querySelector('button[aria-label="Rectangle"]').click();
    `);
    // Where the page's pixels are on the screen: move the pointer once and see where the page says it is.
    await host.run(`window.__lastPointer = null; window.addEventListener("pointermove", (e) => { window.__lastPointer = [e.screenX - e.clientX, e.screenY - e.clientY, e.clientX, e.clientY]; });`);
    await xdo("mousemove", "400", "400");
    await xdo("mousemove", "420", "420");
    const [dx, dy] = await until(() => host.run<number[] | null>("return window.__lastPointer;"), (v) => !!v, "a pointer move");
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

  it("lets a second instance hand over its files and exit without a window", async () => {
    const code = await new Promise<number | null>((resolve) => {
      const second = spawn(binary, ["c.pdf", "missing.pdf"], { cwd: host.dir, env: host.env, stdio: "ignore" });
      second.on("exit", resolve);
    });
    expect(code).toBe(0);
    const paths = await until(openedPaths, (p) => p.length >= 3, "the handed-off file");
    expect(paths.slice(2)).toEqual([join(host.dir, "c.pdf")]);
    expect(await host.windowHandles()).toHaveLength(1);
  });

  it("delivers the real path of a file dropped on the window", async () => {
    const dropped = join(host.dir, "c.pdf");
    const source = spawn(join(binary, "../nivra-drag-source"), [dropped], { env: host.env, stdio: "ignore" });
    try {
      const xdo = (...args: string[]) =>
        new Promise<void>((resolve) => execFile("xdotool", args, { env: host.env }, () => resolve()));
      await until(
        () => new Promise<string>((r) => execFile("xdotool", ["search", "--onlyvisible", "--name", "nivra-drag-source"], { env: host.env }, (_e, out) => r(out.trim()))),
        (id) => id.length > 0,
        "the drag source",
      );
      const before = (await openedPaths()).length;
      await xdo("mousemove", "1470", "55");
      await xdo("mousedown", "1");
      for (const x of [1400, 1300, 1100, 900, 700, 500]) {
        await xdo("mousemove", String(x), "300");
        await new Promise((r) => setTimeout(r, 100));
      }
      await xdo("mouseup", "1");
      const paths = await until(openedPaths, (p) => p.length > before, "the dropped path");
      expect(paths.at(-1)).toBe(dropped);
    } finally {
      source.kill();
    }
  });

  it("writes a file only after the page read it, through a temporary file", async () => {
    const target = join(host.dir, "d.pdf");
    const header = { "x-file-path": encodeURIComponent(target) };
    expect(await invoke("write_opened_file", { raw: [110, 101, 119] }, header)).toMatchObject({
      status: 400,
      body: "chỉ ghi được tệp đang mở",
    });
    expect(await invoke("read_opened_file", { path: target })).toMatchObject({
      status: 200,
      type: "application/octet-stream",
      body: [...Buffer.from("old")],
    });
    expect(await invoke("write_opened_file", { raw: [110, 101, 119] }, header)).toMatchObject({ status: 200, body: null });
    expect(await readFile(target, "utf8")).toBe("new");
    expect(existsSync(join(host.dir, "d.pdf.nivra-tmp"))).toBe(false);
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
    expect(await invoke("nope")).toMatchObject({ status: 404, body: "Command nope not found" });
    expect(await invoke("plugin:window|set_always_on_top")).toMatchObject({
      status: 403,
      body: "Command plugin:window|set_always_on_top not allowed by ACL",
    });
    expect(await invoke("read_opened_file", {})).toMatchObject({
      status: 400,
      body: "invalid args `path` for command `read_opened_file`: missing field `path`",
    });
    expect(await invoke("print_page", { jobId: 1 })).toMatchObject({ status: 400, body: "print_page cần ảnh trang dạng raw" });
  });

  it("answers the desktop services from the real platform", async () => {
    const places = await invoke("list_places");
    expect(places.status).toBe(200);
    expect(places.body).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ kind: "home", label: "", driveType: "" }),
        { kind: "drive", path: "/", label: "", driveType: "fixed" },
      ]),
    );
    const listing = await invoke("list_dir", { path: host.dir });
    expect(listing.body.path).toBe(host.dir);
    expect(listing.body.entries.map((e: { name: string }) => e.name)).toEqual(
      expect.arrayContaining(["a.pdf", "c.pdf", "d.pdf"]),
    );
    expect(listing.body.entries.map((e: { name: string }) => e.name)).not.toContain("b.txt");
    const user = await invoke("user_name");
    expect(typeof user.body).toBe("string");
    expect(await invoke("is_default_pdf_app")).toMatchObject({ status: 200, body: false });
    expect(await invoke("open_external", { url: "file:///etc/passwd" })).toMatchObject({
      status: 400,
      body: "chỉ mở được liên kết http, https, mailto",
    });
    expect(await invoke("open_saved_file", { path: join(host.dir, "a.pdf"), reveal: false })).toMatchObject({
      status: 400,
      body: "chỉ mở được tệp vừa lưu",
    });
  });

  it("saves through the native dialog, then lets the page reopen and overwrite the saved file", async () => {
    const name = "Báo cáo tháng 12.pdf";
    const xdo = (...args: string[]) =>
      new Promise<string>((resolve) =>
        execFile("xdotool", args, { env: host.env, timeout: 20_000 }, (_error, stdout) => resolve(stdout.trim())),
      );
    const windows = async () => (await xdo("search", "--onlyvisible", "--name", "Nivra PDF Reader")).split("\n");
    const before = await windows();
    const saving = invoke("save_file", { raw: [37, 80, 68, 70] }, { "x-file-name": encodeURIComponent(name) });
    // Accept the dialog as a person would: it opens with the name filled in.
    const opened = await until(windows, (w) => w.some((id) => id && !before.includes(id)), "the save dialog");
    const dialog = opened.find((id) => id && !before.includes(id))!;
    await xdo("windowfocus", "--sync", dialog);
    await xdo("key", "--window", dialog, "Return");
    const saved = await saving;
    const path = join(host.dir, name);
    expect(saved).toMatchObject({ status: 200, body: path });
    expect(await readFile(path, "utf8")).toBe("%PDF");
    expect(await invoke("write_opened_file", { raw: [49] }, { "x-file-path": encodeURIComponent(path) })).toMatchObject({
      status: 200,
    });
    expect(await readFile(path, "utf8")).toBe("1");
  });

  it("browses a folder on the Open page and opens a PDF from it", async () => {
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
    await host.run(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "o", code: "KeyO", ctrlKey: true, bubbles: true }));`);
    await click(`.bs-places button[title="${host.home}"]`);
    await click(`.bs-entries tr[title="${folder}"]`);
    await click(`.bs-entries tr[title="${target}"]`);
    const tabs = await until(
      () => host.run<string[]>("return [...document.querySelectorAll('[data-doc-tabs] [role=tab]')].map((t) => t.title);"),
      (titles) => titles.includes(target),
      "the tab of the browsed file",
    );
    expect(tabs).toContain(target);
  });

  it("makes itself the default PDF app through the desktop's association", async () => {
    const apps = join(host.env.XDG_DATA_HOME!, "applications");
    await mkdir(apps, { recursive: true });
    await writeFile(
      join(apps, "com.nivrapdf.reader.desktop"),
      `[Desktop Entry]\nType=Application\nName=Nivra PDF Reader\nExec=${binary} %F\nMimeType=application/pdf;\n`,
    );
    expect(await invoke("open_default_apps_settings")).toMatchObject({ status: 200, body: null });
    expect(await invoke("is_default_pdf_app")).toMatchObject({ status: 200, body: true });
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

  it("offers a close to the page, which lets it through when nothing is unsaved", async () => {
    // The page may vanish before the answer arrives.
    await invoke("plugin:window|close").catch(() => undefined);
    await until(
      () => host.windowHandles().then((h) => h.length, () => 0),
      (n) => n === 0,
      "the window to close",
    );
  });
});

describe("a crashed web process", () => {
  it("is replaced by a reloaded page while the host keeps running", async () => {
    // Its own runtime folder makes this a first instance beside the driven one.
    const runtime = join(host.dir, "runtime-crash");
    await mkdir(runtime, { mode: 0o700 });
    const app = spawn(binary, [], { cwd: host.dir, env: { ...host.env, XDG_RUNTIME_DIR: runtime }, stdio: "ignore" });
    let exited = false;
    app.on("exit", () => (exited = true));
    try {
      const [first] = await until(async () => webProcessesOf(app.pid!), (p) => p.length > 0, "a web process");
      // Killed during its own start-up handshake, WebKit itself aborts; a crash is later than that.
      await new Promise((r) => setTimeout(r, 2000));
      process.kill(first, "SIGKILL");
      await until(
        async () => webProcessesOf(app.pid!),
        (p) => p.length > 0 && !p.includes(first),
        "a new web process",
      );
      expect(exited).toBe(false);
    } finally {
      app.kill();
    }
  });
});
