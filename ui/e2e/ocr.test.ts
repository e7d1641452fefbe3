// OCR in the real app: the engine, its cores and the language data come from the asset table,
// and a Vietnamese and English scan gains a layer that poppler reads and search finds, with the
// page looking the same.
import { copyFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { runTool } from "../testing/externalPdfTools";
import { popplerPgm, requireOcrTools, scanOf, scratch, textPdf } from "../testing/ocrFixtures";
import { startHost, stillRunning, type HostSession, until } from "./hostSession";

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
  });
});
