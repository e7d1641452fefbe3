// Editing a corpus paper in the real app: a line changed with Edit Text and a custom stamp made in
// its dialog, each saved with Ctrl+S into the opened file; poppler and qpdf then judge the file.
import { execFileSync } from "node:child_process";
import { copyFile, readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { corpusDir } from "../testing/corpus";
import { runTool } from "../testing/externalPdfTools";
import { pageScreenOffset, startHost, stillRunning, xdotool, type HostSession, until } from "./hostSession";

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

const source = join(corpusDir, "pdfjs-tracemonkey.pdf");
const page = '[data-pane="primary"] .nv-page[data-page="1"]';
type Box = { x1: number; y1: number; x2: number; y2: number };

async function openPaper(): Promise<{ host: HostSession; file: string }> {
  const host = await startHost({ args: ["paper.pdf"], prepare: (dir) => copyFile(source, join(dir, "paper.pdf")) });
  onTestFinished(() => host.close());
  await until(() => pageRect(host), (r) => !!r && r.h > 100, "page 1", 120_000);
  return { host, file: join(host.dir, "paper.pdf") };
}

const pageRect = (host: HostSession) =>
  host.run<{ x: number; y: number; w: number; h: number } | null>(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;`,
    page,
  );
const clickButton = (host: HostSession, label: string, within = "body") =>
  host.run(`[...document.querySelector(arguments[1]).querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]).click();`, label, within);
const openRibbonTab = (host: HostSession, name: string) =>
  host.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === arguments[0]).click();`, name);
const count = (host: HostSession, css: string) => host.run<number>(`return document.querySelectorAll(arguments[0]).length;`, css);

/** Clicks the real pointer at a point of page 1 given in points from its top left. */
async function clickOnPage(host: HostSession, x: number, y: number, pageWidth: number): Promise<void> {
  const [dx, dy] = await pageScreenOffset(host);
  const r = (await pageRect(host))!;
  const s = r.w / pageWidth;
  await xdotool(host, "mousemove", String(Math.round(r.x + dx + x * s)), String(Math.round(r.y + dy + y * s)));
  await xdotool(host, "click", "1");
}

/** Ctrl+S into the opened file, done once the file's bytes change. */
async function save(host: HostSession, file: string): Promise<void> {
  const before = await readFile(file);
  await xdotool(host, "key", "ctrl+s");
  await until(() => readFile(file), (now) => !now.equals(before), "the saved file");
  await until(() => host.run<string>("return document.body.innerText;"), (t) => t.includes("Saved paper.pdf"), "the save to finish");
}

/** Poppler's render of a box of page 1 (points from the top left), one grey byte a pixel at 72 dpi. */
function renderBox(path: string, box: Box): Buffer {
  const x = Math.floor(box.x1);
  const y = Math.floor(box.y1);
  const args = ["-gray", "-r", "72", "-f", "1", "-l", "1", "-x", String(x), "-y", String(y)];
  args.push("-W", String(Math.ceil(box.x2) - x), "-H", String(Math.ceil(box.y2) - y), path);
  const pgm = execFileSync("pdftoppm", args, { maxBuffer: 1 << 26 });
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 64).toString("latin1"))!;
  return pgm.subarray(header[0].length, header[0].length + Number(header[1]) * Number(header[2]));
}

/** The share of pixels in `box` whose grey differs clearly between two files. */
function changedShare(a: string, b: string, box: Box): number {
  const [pa, pb] = [renderBox(a, box), renderBox(b, box)];
  expect(pa.length).toBe(pb.length);
  let n = 0;
  for (let i = 0; i < pa.length; i++) if (Math.abs(pa[i] - pb[i]) > 48) n++;
  return n / pa.length;
}

/** Page 1's size in points as poppler reads it. */
function pageSize(path: string): { width: number; height: number } {
  const m = /<page width="([\d.]+)" height="([\d.]+)"/.exec(runTool("pdftotext", ["-q", "-bbox", "-f", "1", "-l", "1", path, "-"]).stdout)!;
  return { width: Number(m[1]), height: Number(m[2]) };
}

/** Page 1's annotation dictionaries as qpdf reads them, references resolved one level. */
function pageOneAnnots(path: string): Record<string, unknown>[] {
  const json = JSON.parse(runTool("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", path]).stdout);
  const objects = json.qpdf[1] as Record<string, { value: unknown }>;
  const resolve = (v: unknown): any => (typeof v === "string" && / R$/.test(v) ? objects[`obj:${v}`]?.value : v);
  const annots = resolve(resolve(json.pages[0].object)["/Annots"]) ?? [];
  return (annots as unknown[]).map(resolve);
}

describe("editing in the real app", { timeout: 300_000 }, () => {
  it("changes a line of a corpus paper with Edit Text, covering the old one, and saves it", async () => {
    const html = runTool("pdftotext", ["-q", "-bbox-layout", "-f", "1", "-l", "1", source, "-"]).stdout;
    const { width } = pageSize(source);
    // The title's second line, a single word on a line of its own.
    const word = "Languages";
    const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}</word>`).exec(html)!;
    const line: Box = { x1: Number(m[1]), y1: Number(m[2]), x2: Number(m[3]), y2: Number(m[4]) };
    const typed = "Nivra Edited";

    const { host, file } = await openPaper();
    await until(() => count(host, `${page} .nv-text-layer span`), (n) => n > 0, "page 1's text layer");
    await openRibbonTab(host, "Home");
    await clickButton(host, "Edit Text");
    await clickOnPage(host, (line.x1 + line.x2) / 2, (line.y1 + line.y2) / 2, width);
    const old = await until(() => host.run<string | null>(`return document.querySelector(".nv-text-editor")?.value ?? null;`), (v) => v !== null, "the edit field");
    expect(old!.trim()).toBe(word);
    // The field starts with its text selected, so typing replaces it.
    await host.sendKeys(".nv-text-editor", typed);
    await host.sendKeys(".nv-text-editor", "\uE007");

    // The system question offers redaction first; keyboard focus starts on it, the choice before it only covers.
    const windows = async () => (await xdotool(host, "search", "--onlyvisible", "--name", "^Edit Text$").catch(() => "")).split("\n").filter(Boolean);
    const dialog = (await until(windows, (w) => w.length === 1, "the question"))[0];
    await xdotool(host, "windowfocus", "--sync", dialog);
    await xdotool(host, "key", "--window", dialog, "shift+Tab");
    await xdotool(host, "key", "--window", dialog, "space");
    const edited = await until(
      () => host.run<string[]>(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);`, `${page} .nv-annot-textEdit`),
      (t) => t.length === 1,
      "the edit on the page",
    );
    expect(edited).toEqual([typed]);

    await save(host, file);
    expect(runTool("qpdf", ["--check", file]).status).toBe(0);
    // The new words are drawn after the page's own content, so poppler's stream order keeps them together.
    const raw = runTool("pdftotext", ["-q", "-raw", "-f", "1", "-l", "1", file, "-"]).stdout;
    expect(raw).toContain(typed);
    expect(runTool("pdftotext", ["-q", "-raw", "-f", "1", "-l", "1", source, "-"]).stdout).not.toContain(typed);
    // Covering only: the old word stays in the file, as the question said.
    expect(raw.split(/\s+/)).toContain(word);
    // Where the old word was, poppler now paints something else.
    expect(changedShare(source, file, line)).toBeGreaterThan(0.1);
    // The other pages are untouched.
    const rest = (path: string) => runTool("pdftotext", ["-q", "-f", "2", path, "-"]).stdout;
    expect(rest(file)).toBe(rest(source));
  });

  it("makes a text stamp in the Custom Stamps dialog, places it from the custom group and saves it", async () => {
    const label = "Checked";
    const before = pageOneAnnots(source);
    const { host, file } = await openPaper();
    await openRibbonTab(host, "Comment");
    const choose = (text: string, group: boolean) =>
      host.run<string>(
        `const list = document.querySelector('select[aria-label="Stamps"]');
         const o = [...list.options].find((o) => o.textContent === arguments[0] && (o.parentElement.tagName === "OPTGROUP") === arguments[1]);
         list.value = o.value;
         list.dispatchEvent(new Event("change", { bubbles: true }));
         return o.value;`,
        text,
        group,
      );
    await choose("Manage custom stamps…", false);
    const dialog = '[role=dialog][aria-label="Custom Stamps"]';
    await until(() => count(host, dialog), (n) => n === 1, "the Custom Stamps dialog");
    await host.sendKeys(`${dialog} input[type=text]`, label);
    await clickButton(host, "Add stamp", dialog);
    await until(() => count(host, dialog), (n) => n === 0, "the dialog to close");
    expect(await choose(label, true)).toMatch(/^custom:/);

    const { width, height } = pageSize(source);
    await clickOnPage(host, width / 2, height / 3, width);
    await until(() => count(host, `${page} .nv-annot-stamp`), (n) => n === 1, "the stamp on page 1");

    await save(host, file);
    expect(runTool("qpdf", ["--check", file]).status).toBe(0);
    const after = pageOneAnnots(file);
    expect(after.length).toBe(before.length + 1);
    const stamps = after.filter((a) => a["/Name"] === "/NivraCustom");
    expect(stamps).toHaveLength(1);
    expect(stamps[0]["/Subtype"]).toBe("/Stamp");
    // qpdf decodes the annotation's text whatever its spelling in the file.
    expect(stamps[0]["/Contents"]).toMatch(new RegExp(`^u:${label} \\(`));

    // Poppler draws the stamp where its rectangle says, over what the page had there.
    const [x1, y1, x2, y2] = (stamps[0]["/Rect"] as number[]).map(Number);
    expect(changedShare(source, file, { x1, y1: height - y2, x2, y2: height - y1 })).toBeGreaterThan(0.1);
  });
});
