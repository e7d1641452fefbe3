// Printing from the real app to queues of a private CUPS server whose jobs land as PDF files,
// checked with poppler's tools and the server's own logs.
import { execFile, execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { copyFile, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { invokeInPage, startHost, stillRunning, xdotool, type HostSession, until as waitUntil } from "./hostSession";

type Answer = { status: number; type: string; body: any };

const serverScript = fileURLToPath(new URL("../../scripts/print-server.sh", import.meta.url));
const slow = { timeout: 400_000 };

// Jobs go through CUPS filters: a longer default wait.
const until = <T>(probe: () => Promise<T> | T, ok: (v: T) => boolean, what: string, ms = 120_000) =>
  waitUntil(probe, ok, what, ms);

const run = (cmd: string, args: string[], env?: NodeJS.ProcessEnv): Promise<Buffer> =>
  new Promise((resolve, reject) =>
    execFile(cmd, args, { env: env ?? process.env, encoding: "buffer", maxBuffer: 1 << 28 }, (error, stdout) =>
      error ? reject(error) : resolve(stdout),
    ),
  );

/** A greyscale raster: width, height and one byte per pixel. */
interface Gray {
  w: number;
  h: number;
  px: Uint8Array;
}

/** A PNM file (P5 grey or P6 colour, 8 bits) as grey. */
function readPnm(file: Buffer): Gray {
  const header = /^P([56])\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(file.toString("latin1", 0, 40))!;
  const [w, h, channels] = [Number(header[2]), Number(header[3]), header[1] === "6" ? 3 : 1];
  const data = file.subarray(header[0].length);
  const px = new Uint8Array(w * h);
  for (let i = 0; i < px.length; i++)
    px[i] = channels === 1 ? data[i] : Math.round(0.299 * data[3 * i] + 0.587 * data[3 * i + 1] + 0.114 * data[3 * i + 2]);
  return { w, h, px };
}

/** Poppler's rendering of a page; `dpi` is one number, or "x,y" for each axis. */
async function renderGray(pdf: string, page: number, dpi: number | [number, number] = 30): Promise<Gray> {
  const [rx, ry] = typeof dpi === "number" ? [dpi, dpi] : dpi;
  return readPnm(await run("pdftoppm", ["-gray", "-rx", String(rx), "-ry", String(ry), "-f", String(page), "-l", String(page), pdf]));
}

/** The one picture a job's page carries, decoded by poppler: the page as the app rendered it. */
async function jobPicture(pdf: string, page: number): Promise<Gray> {
  const dir = await mkdtemp(join(tmpdir(), "nivra-picture-"));
  try {
    await run("pdfimages", ["-f", String(page), "-l", String(page), pdf, join(dir, "p")]);
    const files = await readdir(dir);
    expect(files, `pictures on page ${page}`).toHaveLength(1);
    return readPnm(await readFile(join(dir, files[0])));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** Displayed page size in points, as poppler reads it (the page's own turn applied). */
async function pageSize(pdf: string, page: number): Promise<{ w: number; h: number }> {
  const info = (await run("pdfinfo", ["-f", String(page), "-l", String(page), pdf])).toString();
  const [, w, h] = /size:\s+([\d.]+) x ([\d.]+)/.exec(info)!.map(Number);
  const turned = Number(/rot:\s+(\d+)/.exec(info)?.[1] ?? 0) % 180 !== 0;
  return turned ? { w: h, h: w } : { w, h };
}

/** Mean grey difference over the area two rasters share, in levels of 255. */
function meanDifference(a: Gray, b: Gray): number {
  const [w, h] = [Math.min(a.w, b.w), Math.min(a.h, b.h)];
  let sum = 0;
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) sum += Math.abs(a.px[y * a.w + x] - b.px[y * b.w + x]);
  return sum / (w * h);
}

/** A quarter turn counter-clockwise. */
function turnLeft(g: Gray): Gray {
  const px = new Uint8Array(g.w * g.h);
  for (let y = 0; y < g.h; y++) for (let x = 0; x < g.w; x++) px[(g.w - 1 - x) * g.h + y] = g.px[y * g.w + x];
  return { w: g.h, h: g.w, px };
}

/** The ink's bounding box, resampled to a small grid: placement and scale drop out. */
function inkGrid(g: Gray, n = 24): { grid: number[]; aspect: number } {
  let x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
  for (let y = 0; y < g.h; y++)
    for (let x = 0; x < g.w; x++)
      if (g.px[y * g.w + x] < 160) {
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
  if (x1 < 0) return { grid: new Array(n * n).fill(255), aspect: 1 };
  const grid: number[] = [];
  const bw = x1 - x0 + 1;
  const bh = y1 - y0 + 1;
  for (let gy = 0; gy < n; gy++)
    for (let gx = 0; gx < n; gx++) {
      let sum = 0, count = 0;
      for (let y = y0 + Math.floor((gy * bh) / n); y < y0 + Math.floor(((gy + 1) * bh) / n); y++)
        for (let x = x0 + Math.floor((gx * bw) / n); x < x0 + Math.floor(((gx + 1) * bw) / n); x++) {
          sum += g.px[y * g.w + x];
          count++;
        }
      grid.push(count ? sum / count : 255);
    }
  return { grid, aspect: bw / bh };
}

const difference = (a: number[], b: number[]) => a.reduce((s, v, i) => s + Math.abs(v - b[i]), 0) / a.length;

describe("printing to CUPS from the real app", slow, () => {
  let server: string;
  let host: HostSession;
  let cupsEnv: NodeJS.ProcessEnv;
  const out = (queue: string) => join(server, "out", `${queue}.pdf`);
  const lp = (cmd: string, ...args: string[]) => run(cmd, args, cupsEnv).then((b) => b.toString());
  const invoke = (name: string, payload?: unknown, headers?: Record<string, string>) =>
    host.run<Answer>(invokeInPage, name, payload ?? {}, headers ?? {});

  /** A job's attributes as the server answers them, by name. */
  async function jobAttributes(job: number): Promise<Record<string, string>> {
    const uri = `ipp://${encodeURIComponent(join(server, "cups.sock"))}/jobs/${job}`;
    const text = await lp("ipptool", "-tv", uri, join(server, "job.test"));
    const found: Record<string, string> = {};
    for (const m of text.matchAll(/^\s+([a-z-]+) \([^)]*\) = (.*)$/gm)) found[m[1]] = m[2];
    return found;
  }

  /** The job's state once it has stopped changing. */
  const finalState = async (job: number) =>
    (await until(() => jobAttributes(job), (a) => ["completed", "canceled", "aborted"].includes(a["job-state"]), `job ${job} to end`))["job-state"];

  const newestJob = async () => {
    const log = await readFile(join(server, "log", "error_log"), "utf8").catch(() => "");
    return Math.max(0, ...[...log.matchAll(/\[Job (\d+)\]/g)].map((m) => Number(m[1])));
  };

  // The server scripts/test.sh started, else one of our own.
  const shared = process.env.NIVRA_PRINT_SERVER;
  beforeAll(async () => {
    server = shared || (await mkdtemp(join(tmpdir(), "nivra-print-")));
    if (!shared) execFileSync(serverScript, ["start", server], { stdio: ["ignore", "ignore", "inherit"] });
    cupsEnv = { ...process.env, CUPS_SERVER: join(server, "cups.sock") };
    await writeFile(
      join(server, "job.test"),
      `{ OPERATION Get-Job-Attributes
         GROUP operation-attributes-tag
         ATTR charset attributes-charset utf-8
         ATTR naturalLanguage attributes-natural-language en
         ATTR uri job-uri $uri
         ATTR name requesting-user-name $user
         ATTR keyword requested-attributes job-state,copies,sides,multiple-document-handling,media,job-impressions-completed }\n`,
    );
    process.env.CUPS_SERVER = cupsEnv.CUPS_SERVER;
    host = await startHost({
      args: ["trace.pdf", "turns.pdf"],
      prepare: async (dir) => {
        await copyFile(join(corpusDir, "pdfjs-tracemonkey.pdf"), join(dir, "trace.pdf"));
        await copyFile(join(corpusDir, "pdfbox-PDFBOX-2984-rotations.pdf"), join(dir, "turns.pdf"));
      },
    });
    await until(() => host.run<number>("return document.querySelectorAll('[data-doc-tabs] [role=tab]').length;"), (n) => n === 2, "two tabs");
  }, 300_000);

  afterAll(async () => {
    await host?.close();
    if (!shared && server) {
      execFileSync(serverScript, ["stop", server]);
      delete process.env.CUPS_SERVER;
      await rm(server, { recursive: true, force: true });
    }
    expect(stillRunning()).toEqual([]);
  });

  const xdo = (...args: string[]) => xdotool(host, ...args);

  async function activate(name: string): Promise<void> {
    const tab = `[...document.querySelectorAll('[data-doc-tabs] [role=tab]')].find((t) => t.title.endsWith(${JSON.stringify(name)}))`;
    await host.run(`${tab}.click();`);
    await until(() => host.run<string | null>(`return ${tab}.getAttribute("aria-selected");`), (v) => v === "true", `${name} to be active`);
  }

  /** Opens the dialog with the real Ctrl+P and waits until it knows the printers. */
  async function openDialog(): Promise<void> {
    // A dialog an earlier test left open goes first, so that each test starts from the same place.
    // Its Cancel stops a print still running, then closes it.
    await until(
      async () => {
        if (await dialogOpen()) await click(button("Cancel")).catch(() => undefined);
        return dialogOpen();
      },
      (open) => !open,
      "the old dialog to close",
    );
    await host.run("document.activeElement?.blur?.(); document.body.focus();");
    await xdo("key", "ctrl+p");
    await until(() => host.run<string>(`return ${labelled("Name")}?.value ?? "";`).catch(() => ""), (v) => v === "nivra-color", "the printers");
    // Papers and the printer's geometry have arrived when the paper list has A4 chosen.
    await until(() => host.run<string>(`return ${labelled("Paper size")}?.selectedOptions[0]?.textContent ?? "";`).catch(() => ""), (v) => v === "A4", "the papers");
    // Copies and sides are remembered between prints; each test starts from one one-sided copy.
    await typeInto("Copies", "1");
    await select("Print on both sides", "1");
    await forgetToasts();
  }

  /**
   * Types into a field of the dialog with WebDriver's key events, which the page has handled when
   * the call returns. Keys sent through X arrive later than the xdotool call returns, so a click
   * right after one could meet a half-typed field.
   */
  async function typeInto(label: string, text: string): Promise<void> {
    await host.run(`
      document.querySelectorAll("[data-e2e-field]").forEach((el) => el.removeAttribute("data-e2e-field"));
      const el = document.querySelector('.print-dialog input[aria-label=${JSON.stringify(label)}]') ?? ${labelled(label)};
      el.setAttribute("data-e2e-field", "");
      el.focus();
      el.select();
    `);
    await host.sendKeys("[data-e2e-field]", text);
    expect(await host.run<string>(`return document.querySelector("[data-e2e-field]").value;`)).toBe(text);
  }

  /** The preview's count of sheets, which follows the chosen pages. */
  const sheets = () => host.run<string>("return document.querySelector('.print-pager span')?.textContent ?? '';");

  const click = (script: string) => host.run(`(${script}).click();`);
  const button = (text: string) => `[...document.querySelectorAll('.print-dialog button')].find((b) => b.textContent === ${JSON.stringify(text)})`;
  /** The control a label names by its own text, before any options inside it. */
  const labelled = (text: string) =>
    `[...document.querySelectorAll('.print-dialog label')].find((l) => l.firstChild?.textContent === ${JSON.stringify(text)} || l.textContent === ${JSON.stringify(text)}).querySelector('input, select')`;
  const select = (label: string, value: string) =>
    host.run(`
      const el = ${labelled(label)};
      const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
      set.call(el, ${JSON.stringify(value)});
      el.dispatchEvent(new Event("change", { bubbles: true }));
    `);
  // Toasts, with the dialog's state beside them so that a wait that fails says why.
  // Every toast shown is recorded, so a short one is not missed between two looks.
  const toasts = () =>
    host.run<string[]>(`
      if (!window.__printToasts) {
        window.__printToasts = [];
        const note = () => document.querySelectorAll(".toast:not([data-e2e-seen])").forEach((t) => window.__printToasts.includes(t.textContent) || window.__printToasts.push(t.textContent));
        new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
      }
      const dialog = document.querySelector(".print-dialog");
      return [...window.__printToasts, ...document.querySelectorAll(".toast:not([data-e2e-seen])"), ...(dialog ? dialog.querySelectorAll("footer, [role=alert], input") : [])]
        .map((t) => typeof t === "string" ? t : t.tagName === "INPUT" ? "input=" + t.value : t.tagName === "FOOTER" ? "footer=" + t.textContent + [...t.querySelectorAll("button")].map((b) => b.disabled) : t.textContent);
    `);
  /** Forgets the toasts so far, including those still on screen, so that a wait sees only new ones. */
  const forgetToasts = async () => {
    await toasts();
    await host.run(`window.__printToasts = []; document.querySelectorAll(".toast").forEach((t) => t.setAttribute("data-e2e-seen", ""));`);
  };
  const dialogOpen = () => host.run<boolean>("return !!document.querySelector('.print-dialog');");

  async function compareWithSource(output: string, source: string, pages: number[], turned: boolean[]): Promise<void> {
    for (let i = 0; i < pages.length; i++) {
      let printed = await renderGray(output, i + 1);
      if (turned[i]) printed = turnLeft(printed);
      const mine = inkGrid(printed);
      const theirs = inkGrid(await renderGray(source, pages[i]));
      // A pixel of a thin line's box at this resolution is a few per cent of its aspect.
      expect(Math.abs(Math.log(mine.aspect / theirs.aspect)), `aspect of page ${pages[i]}`).toBeLessThan(0.08);
      expect(difference(mine.grid, theirs.grid), `page ${pages[i]}`).toBeLessThan(14);

      // The measure tells pages apart: the picture the job carries is nearer poppler's rendering
      // of its own page than of the next one, both drawn at the picture's size. At 30 dpi it
      // could not: pages that differ only in a small caption are nearer each other there than
      // poppler's own rendering at the printed scale is to its rendering at full scale.
      let picture = await jobPicture(output, i + 1);
      if (turned[i]) picture = turnLeft(picture);
      const size = await pageSize(source, pages[i]);
      const dpi: [number, number] = [(picture.w / size.w) * 72, (picture.h / size.h) * 72];
      const next = pages[(i + 1) % pages.length];
      const own = meanDifference(picture, await renderGray(source, pages[i], dpi));
      const neighbour = meanDifference(picture, await renderGray(source, next, dpi));
      if (pages.length > 1) expect(own, `page ${pages[i]} against page ${next}`).toBeLessThan(neighbour * 0.9);
    }
  }

  it("prints pages 2–4 with Ctrl+P, on A4, looking like poppler's rendering of those pages", async () => {
    await activate("trace.pdf");
    await openDialog();
    await typeInto("Page range", "2-4");
    expect(await sheets()).toBe("Sheet 1 of 3");
    await click(button("Print"));
    await until(toasts, (t) => t.some((s) => s.includes("Sent 3 pages to nivra-color")), "the done message");
    expect(await dialogOpen()).toBe(false);
    const job = await newestJob();
    expect(await finalState(job)).toBe("completed");

    const info = (await run("pdfinfo", [out("color")])).toString();
    expect(info).toMatch(/Pages:\s+3\n/);
    expect(info).toMatch(/Page size:\s+595 x 842 pts \(A4\)/);
    await compareWithSource(out("color"), join(corpusDir, "pdfjs-tracemonkey.pdf"), [2, 3, 4], [false, false, false]);
    // Each page travelled as a JPEG, and the job carries it as one.
    const images = (await run("pdfimages", ["-list", out("color")])).toString().trim().split("\n").slice(2);
    expect(images.map((row) => row.trim().split(/\s+/)[8])).toEqual(["jpeg", "jpeg", "jpeg"]);
  });

  it("prints pages the file itself turns, turning landscape ones onto the portrait sheet", async () => {
    await activate("turns.pdf");
    await openDialog();
    await typeInto("Page range", "2-4");
    expect(await sheets()).toBe("Sheet 1 of 3");
    await click(button("Print"));
    await until(toasts, (t) => t.some((s) => s.includes("Sent 3 pages to nivra-color")), "the done message");
    expect(await finalState(await newestJob())).toBe("completed");
    const info = (await run("pdfinfo", ["-f", "1", "-l", "3", out("color")])).toString();
    expect(info).toMatch(/Pages:\s+3\n/);
    for (const n of [1, 2, 3]) expect(info).toMatch(new RegExp(`Page\\s+${n} size:\\s+595 x 842 pts`));
    // Page 2 is turned a quarter by the file (landscape on screen); 3 and 4 half a turn.
    await compareWithSource(out("color"), join(corpusDir, "pdfbox-PDFBOX-2984-rotations.pdf"), [2, 3, 4], [true, false, false]);
  });

  it("sends three collated two-sided copies as one job the printer copies, as its page log shows", async () => {
    await activate("trace.pdf");
    await openDialog();
    await typeInto("Page range", "1-3");
    await typeInto("Copies", "3");
    expect(await sheets()).toBe("Sheet 1 of 3");
    await select("Print on both sides", "2"); // flip on long edge
    await until(() => host.run<boolean>(`return ${labelled("Collate")}.disabled === false;`), (v) => v, "collate to be available");
    await click(button("Print"));
    await until(toasts, (t) => t.some((s) => s.includes("Sent 3 pages to nivra-color")), "the done message");
    const job = await newestJob();
    expect(await finalState(job)).toBe("completed");
    // The queue's model makes copies itself, so the document carries each page once.
    expect((await run("pdfinfo", [out("color")])).toString()).toMatch(/Pages:\s+3\n/);
    const pageLog = await until(
      () => readFile(join(server, "log", "page_log"), "utf8").catch(() => ""),
      (log) => log.split("\n").some((l) => l.startsWith(`nivra-color ${job} `)),
      "the page log line",
    );
    // Three copies of three pages are nine impressions, two-sided on A4.
    const line = pageLog.split("\n").find((l) => l.startsWith(`nivra-color ${job} `))!;
    expect(line).toMatch(/ total 9 /);
    expect(line).toMatch(/ iso_a4_210x297mm two-sided-long-edge$/);
    expect(await jobAttributes(job)).toMatchObject({
      copies: "3",
      sides: "two-sided-long-edge",
      "multiple-document-handling": "separate-documents-collated-copies",
    });
  });

  it("cancels a job in the middle, and the next job prints", async () => {
    await activate("trace.pdf");
    await openDialog();
    await click(labelled("All"));
    await click(button("Print"));
    await until(toasts, (t) => t.some((s) => /Printing page [2-9] of 14/.test(s)), "the second page");
    const job = await newestJob();
    await click(button("Cancel"));
    await until(toasts, (t) => t.some((s) => s.startsWith("Printing cancelled")), "the cancelled message");
    expect(await finalState(job)).toBe("canceled");
    expect(await lp("lpstat", "-W", "completed", "-o", "nivra-color")).toMatch(new RegExp(`^nivra-color-${job}\\s`, "m"));
    expect(await dialogOpen()).toBe(true);
    await forgetToasts();

    await typeInto("Page range", "5");
    expect(await sheets()).toBe("Sheet 1 of 1");
    await click(button("Print"));
    await until(toasts, (t) => t.some((s) => s.includes("Sent 1 page to nivra-color")), "the done message");
    const next = await newestJob();
    expect(next).toBeGreaterThan(job);
    expect(await finalState(next)).toBe("completed");
    expect((await run("pdfinfo", [out("color")])).toString()).toMatch(/Pages:\s+1\n/);
  });

  it("answers malformed pages with their texts, prints nothing of them, and withdraws a job the page forgot", async () => {
    const before = existsSync(out("mono")) ? (await stat(out("mono"))).mtimeMs : 0;
    const settings = { paperId: 9, orientation: 1, copies: 1, collate: false, duplex: 1, color: false };
    const begun = await invoke("print_begin", { name: "nivra-mono", docName: "bad pages", settings });
    expect(begun).toMatchObject({ status: 200, body: { jobId: expect.any(Number), driverCopies: true } });
    const jobId = String(begun.body.jobId);
    const page = (headers: Record<string, string>, bytes: number) =>
      invoke("print_page", { raw: new Array(bytes).fill(255) }, { "x-job": jobId, "x-width": "2", "x-height": "3", "x-dest": "0,0,30,40", ...headers });
    const cases: [Record<string, string>, number, string][] = [
      [{}, 23, "kích thước ảnh không khớp nội dung"],
      [{ "x-dest": "0,0,0,40" }, 24, "header x-dest không hợp lệ"],
      [{ "x-dest": "0,0,30,-1" }, 24, "header x-dest không hợp lệ"],
      [{ "x-dest": "1,2,3" }, 24, "header x-dest cần 4 số x,y,w,h"],
      [{ "x-width": "0" }, 0, "kích thước ảnh không khớp nội dung"],
      [{ "x-job": "99999" }, 24, "lệnh in không tồn tại"],
      [{ "x-encoding": "gif" }, 24, "header x-encoding không hợp lệ"],
      [{ "x-encoding": "jpeg" }, 24, "ảnh JPEG không hợp lệ"],
    ];
    for (const [headers, bytes, text] of cases) expect(await page(headers, bytes)).toMatchObject({ status: 400, body: text });

    // The page reloads without ending its job: the host withdraws it.
    const job = await newestJob();
    await host.run("location.reload();").catch(() => undefined);
    expect(await finalState(job)).toBe("canceled");
    await until(() => host.run<number>("return document.querySelectorAll('[data-doc-tabs] [role=tab]').length;").catch(() => -1), (n) => n >= 0, "the page to come back");
    expect(existsSync(out("mono")) ? (await stat(out("mono"))).mtimeMs : 0).toBe(before);
  });
});
