// OCR in the real app: the engine, its cores and the language data come from the asset table,
// and a Vietnamese and English scan gains a layer that poppler reads and search finds, with the
// page looking the same.
import { execFile } from "node:child_process";
import { copyFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { runTool } from "../testing/externalPdfTools";
import { popplerPgm, requireOcrTools, scanOf, scratch, textPdf } from "../testing/ocrFixtures";
import { pageScreenOffset, startHost, stillRunning, type HostSession, until, xdotool } from "./hostSession";

requireOcrTools();

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

const activeBase64 = (host: HostSession) =>
  host.run<string>(`
    const state = window.__nivra.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId);
    const data = await doc.pdfDoc.getData();
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  `);

const bodyText = (host: HostSession) => host.run<string>("return document.body.innerText;");

/** What the app put on the X clipboard, read by xclip; empty while it holds nothing. */
const clipboard = (host: HostSession) =>
  new Promise<string>((resolve) => execFile("xclip", ["-o", "-selection", "clipboard"], { env: host.env, encoding: "utf8" }, (e, out) => resolve(e ? "" : out)));

/**
 * Drags the real pointer over page 1's text layer from the start of `from` to the end of `to`
 * (each the first text-layer span holding that text, and that text within it), then presses Ctrl+C
 * and answers what reached the clipboard.
 */
async function copyWithPointer(host: HostSession, from: string, to: string): Promise<string> {
  const ends = await host.run<{ x: number; y: number }[]>(
    `const spans = [...document.querySelectorAll('[data-pane="primary"] .nv-page[data-page="1"] .nv-text-layer > span')];
    return args.map((text, i) => {
      const span = spans.find((s) => s.textContent.includes(text));
      // Search marks may split the span's text into several nodes.
      const place = (offset) => {
        const walker = document.createTreeWalker(span, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (offset <= node.length) return [node, offset];
          offset -= node.length;
        }
      };
      const at = span.textContent.indexOf(text);
      const range = document.createRange();
      range.setStart(...place(at));
      range.setEnd(...place(at + text.length));
      const r = range.getBoundingClientRect();
      // Just inside the first glyph's start and the last glyph's end, half-way up the line.
      return { x: i === 0 ? r.left + 1 : r.right - 1, y: r.top + r.height / 2 };
    });`,
    from,
    to,
  );
  const [dx, dy] = await pageScreenOffset(host);
  const at = (p: { x: number; y: number }) => [String(Math.round(p.x + dx)), String(Math.round(p.y + dy))];
  const before = await clipboard(host);
  await xdotool(host, "mousemove", ...at(ends[0]));
  await xdotool(host, "mousedown", "1");
  for (const f of [0.3, 0.7, 1]) await xdotool(host, "mousemove", ...at({ x: ends[0].x + f * (ends[1].x - ends[0].x), y: ends[0].y + f * (ends[1].y - ends[0].y) }));
  await xdotool(host, "mouseup", "1");
  await xdotool(host, "key", "ctrl+c");
  return until(() => clipboard(host), (text) => text !== "" && text !== before, "the copied text");
}

describe("OCR in the real app", { timeout: 300_000 }, () => {
  it("makes a Vietnamese and English scan searchable without changing how it looks", async () => {
    const source = scratch("vi.pdf");
    await writeFile(source, await textPdf(["Tiếng Việt có dấu: Hà Nội là thủ đô.", "The quick brown fox jumps over the lazy dog."]));
    const scan = scanOf(source);
    const host = await startHost({ args: ["scan.pdf"], prepare: (dir) => copyFile(scan, join(dir, "scan.pdf")) });
    onTestFinished(() => host.close());
    await until(() => host.run<number>("return window.__nivra?.documentStore.get().documents.length ?? 0;"), (n) => n === 1, "the scan to open");

    await host.run(`document.querySelector('button[aria-label="OCR"]').click();`);
    await until(() => host.run<boolean>(`return !!document.querySelector('[role=dialog][aria-label="Recognize Text (OCR)"]');`), (v) => v, "the dialog");
    await host.run(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === "Recognize").click();`);
    const done = await until(() => bodyText(host), (t) => /OCR finished|OCR failed/.test(t), "the run to end", 240_000);
    expect(done).toMatch(/OCR finished: \d+ words on 1 page are now searchable/);

    const out = scratch("ocr.pdf");
    await writeFile(out, Buffer.from(await activeBase64(host), "base64"));
    const text = runTool("pdftotext", [out, "-"]).stdout;
    expect(text).toContain("Tiếng Việt");
    expect(text).toContain("thủ đô");
    expect(Buffer.compare(popplerPgm(out, 1), popplerPgm(scan, 1))).toBe(0);

    // Ctrl+F's field finds a word with diacritics in the new layer.
    await host.run(`
      const field = document.querySelector('input[type=search]');
      field.focus();
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      set.call(field, "thủ đô");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    `);
    await until(() => host.run<string>("return document.querySelector('.nv-find-position')?.textContent ?? '';"), (t) => t === "1/1", "the search hit");

    // Copy gives back exactly what was recognized: a word with stacked diacritics, and a whole
    // line as poppler reads it, its words joined by single blanks; both already NFC.
    const firstLine = text.split("\n")[0].normalize("NFC");
    expect(firstLine).toMatch(/^Tiếng Việt .* đô\.$/);
    expect(await copyWithPointer(host, "Việt", "Việt")).toBe("Việt".normalize("NFC"));
    expect(await copyWithPointer(host, "Tiếng", "đô.")).toBe(firstLine);
  });
});
