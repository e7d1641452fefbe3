// Redaction in the real app: a word of a corpus paper is marked with the real pointer, applied
// through the system question (its default keeps the page as text) and saved with Ctrl+S; poppler
// and qpdf then find the word gone and every other word where it was.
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
const text = (host: HostSession) => host.run<string>("return document.body.innerText;");
const clickButton = (host: HostSession, label: string) =>
  host.run(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]).click();`, label);
const wordsOf = (path: string, first: number, last?: number) =>
  runTool("pdftotext", ["-q", "-f", String(first), ...(last ? ["-l", String(last)] : []), path, "-"]).stdout.split(/\s+/).filter(Boolean).sort();

/** The word's box on page 1 as poppler finds it, in points from the bottom left. */
function boxOf(path: string, word: string) {
  const html = runTool("pdftotext", ["-q", "-bbox", "-f", "1", "-l", "1", path, "-"]).stdout;
  const height = Number(/<page width="[\d.]+" height="([\d.]+)"/.exec(html)![1]);
  const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}</word>`).exec(html)!;
  return { x1: Number(m[1]), y1: height - Number(m[4]), x2: Number(m[3]), y2: height - Number(m[2]), height };
}

describe("redaction in the real app", { timeout: 300_000 }, () => {
  it("removes a marked word from a corpus paper and keeps the rest of the page as text", async () => {
    const word = "Specialization";
    const box = boxOf(source, word);
    const host = await startHost({ args: ["paper.pdf"], prepare: (dir) => copyFile(source, join(dir, "paper.pdf")) });
    onTestFinished(() => host.close());
    const file = join(host.dir, "paper.pdf");
    const page = '[data-pane="primary"] .nv-page[data-page="1"]';
    const rect = () =>
      host.run<{ x: number; y: number; w: number; h: number } | null>(
        `const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;`,
        page,
      );
    await until(rect, (r) => !!r && r.h > 100, "page 1", 120_000);
    await host.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Protect").click();`);
    await clickButton(host, "Mark Area");

    // Drag over the word, a point beyond it on every side, with the real pointer.
    const [dx, dy] = await pageScreenOffset(host);
    const r = (await rect())!;
    const s = r.w / 612;
    const at = (x: number, y: number) => [String(Math.round(r.x + dx + x * s)), String(Math.round(r.y + dy + (box.height - y) * s))];
    await xdotool(host, "mousemove", ...at(box.x1 - 1, box.y2 + 1));
    await xdotool(host, "mousedown", "1");
    await xdotool(host, "mousemove", ...at((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2));
    await xdotool(host, "mousemove", ...at(box.x2 + 1, box.y1 - 1));
    await xdotool(host, "mouseup", "1");
    await until(() => host.run<number>(`return document.querySelectorAll(arguments[0] + " .nv-annot-redact").length;`, page), (n) => n === 1, "the mark");

    // The system question: its default button keeps the page as text.
    const windows = async () => (await xdotool(host, "search", "--onlyvisible", "--name", "^Redact$").catch(() => "")).split("\n").filter(Boolean);
    await clickButton(host, "Apply");
    const dialog = (await until(windows, (w) => w.length === 1, "the question", 60_000))[0];
    await xdotool(host, "windowfocus", "--sync", dialog);
    await xdotool(host, "key", "--window", dialog, "Return");
    await until(() => text(host), (t) => t.includes("Redacted 1 page"), "the Redacted toast", 120_000);

    const before = await readFile(file);
    await xdotool(host, "key", "ctrl+s");
    await until(() => readFile(file), (now) => !now.equals(before), "the saved file");

    expect(runTool("qpdf", ["--check", file]).status).toBe(0);
    // The paper spells the word plainly in page 1's content (and again in its references).
    const firstPage = (path: string) => {
      const out = join(host.dir, `first-${Math.random().toString(36).slice(2)}.pdf`);
      runTool("qpdf", ["--empty", "--pages", path, "1", "--", out]);
      return runTool("qpdf", ["--qdf", "--object-streams=disable", out, "-"]).stdout;
    };
    expect(firstPage(source)).toContain(word);
    expect(firstPage(file)).not.toContain(word);
    // Page 1 is still text, less exactly the marked word; the other pages read as before.
    const kept = wordsOf(source, 1, 1);
    kept.splice(kept.indexOf(word), 1);
    expect(wordsOf(file, 1, 1)).toEqual(kept);
    expect(wordsOf(file, 2)).toEqual(wordsOf(source, 2));
    expect(runTool("pdfimages", ["-list", "-f", "1", "-l", "1", file]).stdout.trim().split("\n").length).toBe(2);
  });
});
