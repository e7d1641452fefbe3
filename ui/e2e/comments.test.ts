// Comments in the real app: the panel lists the file's comments, a reply and a review status are
// posted from it, and Ctrl+S writes them where qpdf and MuPDF find the thread and the state.
import { copyFile, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { corpusDir } from "../testing/corpus";
import { runTool } from "../testing/externalPdfTools";
import { startHost, stillRunning, xdotool, until } from "./hostSession";

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

const source = join(corpusDir, "pdfjs-annotation-link-text-popup.pdf");

/** Top-level markup annotations on the pages, as qpdf counts them. */
function markupCount(path: string): number {
  const json = JSON.parse(runTool("qpdf", ["--json=2", "--json-key=pages", "--json-key=qpdf", path]).stdout) as {
    pages: { object: string }[];
    qpdf: [unknown, Record<string, { value?: Record<string, unknown> }>];
  };
  const objects = json.qpdf[1];
  let n = 0;
  for (const page of json.pages) {
    for (const entry of (objects[`obj:${page.object}`].value?.["/Annots"] ?? []) as (string | Record<string, unknown>)[]) {
      const a = typeof entry === "string" ? (objects[`obj:${entry}`]?.value ?? {}) : entry;
      if (!["/Link", "/Widget", "/Popup"].includes(String(a["/Subtype"])) && !a["/IRT"]) n++;
    }
  }
  return n;
}

describe("comments in the real app", { timeout: 300_000 }, () => {
  it("lists the file's comments, posts a reply and a status, and saves them for other readers", async () => {
    const host = await startHost({ args: ["c.pdf"], prepare: (dir) => copyFile(source, join(dir, "c.pdf")) });
    onTestFinished(() => host.close());
    const file = join(host.dir, "c.pdf");
    const total = markupCount(source);
    await until(() => host.run<boolean>("return !!document.querySelector('[data-sidebar-tab=comments]');"), (v) => v, "the sidebar", 120_000);
    await host.run(`document.querySelector('[data-sidebar-tab=comments]').click();`);
    await until(
      () => host.run<string | null>("return document.querySelector('.nv-comments-panel')?.dataset.commentCount ?? null;"),
      (n) => n === String(total),
      "the panel's count",
    );

    await host.run(`[...document.querySelector('.nv-comment-card').querySelectorAll('button')].find((b) => b.textContent === "Reply").click();`);
    await until(() => host.run<boolean>("return document.activeElement?.tagName === 'TEXTAREA';"), (v) => v, "the reply box");
    await xdotool(host, "type", "--delay", "20", "Checked in the real app");
    await xdotool(host, "key", "ctrl+Return");
    await until(
      () => host.run<string[]>("return [...document.querySelectorAll('.nv-comment-reply-text')].map((e) => e.textContent);"),
      (texts) => texts.includes("Checked in the real app"),
      "the reply in the panel",
    );
    await host.run(`
      const card = [...document.querySelectorAll('.nv-comment-card')].find((c) => c.querySelector('.nv-comment-reply-text'));
      [...card.querySelectorAll('button')].find((b) => b.textContent === "Set status").click();
      [...card.querySelectorAll('[role=menuitemradio]')].find((b) => b.textContent.includes("Completed")).click();
    `);
    await until(
      () => host.run<string>("return document.querySelector('.nv-comment-state')?.textContent ?? '';"),
      (t) => t.startsWith("Completed by "),
      "the status in the panel",
    );

    const before = await readFile(file);
    await host.run("document.activeElement?.blur?.();");
    await xdotool(host, "key", "ctrl+s");
    await until(() => readFile(file), (now) => !now.equals(before), "the saved file");

    expect(runTool("qpdf", ["--check", file]).status).toBe(0);
    const qdf = runTool("qpdf", ["--qdf", "--object-streams=disable", file, "-"]).stdout;
    expect(qdf).toMatch(/\/State \(Completed\)/);
    expect(qdf).toMatch(/\/StateModel \(Review\)/);
    expect((qdf.match(/\/IRT \d+ 0 R/g) ?? []).length).toBe(2);
    // MuPDF follows both replies to the same comment.
    const script = join(host.dir, "irt.js");
    await writeFile(
      script,
      `var doc = new PDFDocument(scriptArgs[0]); var a = doc.findPage(0).get("Annots");
       for (var i = 0; i < a.length; i++) { var irt = a.get(i).get("IRT"); if (irt) print(irt.asIndirect()); }`,
    );
    const targets = runTool("mutool", ["run", script, file]).stdout.trim().split("\n");
    expect(targets).toHaveLength(2);
    expect(new Set(targets).size).toBe(1);
  });
});
