// The Comments panel and the Manage group in the browser: the file's comments listed and filtered,
// a reply and a status that other programs read, FDF out and back in, flattening.
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFName, PDFString, rgb } from "@cantoo/pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { corpusFile, openAndPaint, startReader, toastsSeen, type Reader } from "./reader";

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const dir = mkdtempSync(join(tmpdir(), "nivra-comments-flow-"));
const source = corpusFile("pdfjs-comments.pdf");

function run(command: string, args: string[]): string {
  const r = spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  return r.stdout;
}

/** Markup annotations on the pages (no links, fields, pop-ups or replies) by subtype, as qpdf reads them. */
function markupBySubtype(path: string): Record<string, number> {
  const json = JSON.parse(run("qpdf", ["--json=2", "--json-key=pages", "--json-key=qpdf", path])) as {
    pages: { object: string }[];
    qpdf: [unknown, Record<string, { value?: Record<string, unknown> }>];
  };
  const objects = json.qpdf[1];
  const out: Record<string, number> = {};
  for (const page of json.pages) {
    for (const ref of (objects[`obj:${page.object}`].value?.["/Annots"] ?? []) as string[]) {
      const a = objects[`obj:${ref}`]?.value ?? {};
      const subtype = String(a["/Subtype"]);
      if (["/Link", "/Widget", "/Popup"].includes(subtype) || a["/IRT"]) continue;
      out[subtype] = (out[subtype] ?? 0) + 1;
    }
  }
  return out;
}

describe("comments", () => {
  it("lists, filters, replies, sets a status, exports, flattens and imports again", async () => {
    const expected = markupBySubtype(source);
    const total = Object.values(expected).reduce((a, b) => a + b, 0);
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, source);
    await page.locator('[data-sidebar-tab="comments"]').click();
    const panel = page.locator(".nv-comments-panel");
    await expect.poll(() => panel.getAttribute("data-comment-count"), { timeout: 30_000 }).toBe(String(total));

    // The type filter narrows to the file's pencil drawings.
    await panel.getByLabel("All types").selectOption("Pencil");
    await expect.poll(() => panel.getAttribute("data-comment-count")).toBe(String(expected["/Ink"]));
    await panel.getByLabel("All types").selectOption("");

    // A reply and a status on the first card; both show in the panel once the edit has loaded.
    const card = panel.locator(".nv-comment-card").first();
    await card.getByRole("button", { name: "Reply", exact: true }).click();
    await card.getByPlaceholder("Write a reply…").fill("Đồng ý, sửa lại nhé");
    await page.keyboard.press("Control+Enter");
    const first = panel.locator(".nv-comment-card").first();
    await expect.poll(() => first.locator(".nv-comment-reply-text").allInnerTexts(), { timeout: 30_000 }).toEqual(["Đồng ý, sửa lại nhé"]);
    await first.getByRole("button", { name: "Set status" }).click();
    await first.getByRole("menuitemradio", { name: "Accepted" }).click();
    await expect.poll(() => panel.locator(".nv-comment-card").first().locator(".nv-comment-state").textContent(), { timeout: 30_000 }).toBe(
      "Accepted by Nivra PDF Reader",
    );
    await panel.getByLabel("Any status").selectOption("Accepted");
    await expect.poll(() => panel.getAttribute("data-comment-count")).toBe("1");
    await panel.getByLabel("Any status").selectOption("");

    // Save As hands the bytes to the host double: another reader finds the reply and the status.
    await page.keyboard.press("Control+Shift+s");
    await expect.poll(() => reader.saved.length, { timeout: 30_000 }).toBe(1);
    const savedPath = join(dir, "replied.pdf");
    writeFileSync(savedPath, reader.saved[0].bytes);
    expect(spawnSync("qpdf", ["--check", savedPath]).status).toBe(0);
    const qdf = run("qpdf", ["--qdf", "--object-streams=disable", savedPath, "-"]);
    expect(qdf).toMatch(/\/State \(Accepted\)/);
    expect(qdf).toMatch(/\/StateModel \(Review\)/);
    expect((qdf.match(/\/IRT \d+ 0 R/g) ?? []).length).toBe(2);

    // Export: an FDF with every comment, the two replies included.
    await page.getByRole("tab", { name: "Comment", exact: true }).click();
    await page.getByRole("button", { name: "Export", exact: true }).click();
    await expect.poll(() => reader.saved.length, { timeout: 30_000 }).toBe(2);
    expect(reader.saved[1].name).toBe("pdfjs-comments.fdf");
    const fdf = join(dir, "comments.fdf");
    writeFileSync(fdf, reader.saved[1].bytes);
    expect(reader.saved[1].bytes.subarray(0, 8).toString("latin1")).toBe("%FDF-1.2");

    // Flatten, after the question: no comment is left to list.
    reader.answers.ask = true;
    await page.getByRole("button", { name: "Flatten", exact: true }).click();
    await expect.poll(() => toastsSeen(page), { timeout: 30_000 }).toContainEqual(expect.stringMatching(/^Flattened \d+ items\. Save the file to keep it\./));
    await page.locator('[data-sidebar-tab="comments"]').click();
    await page.getByText("No comments yet. Use the Comment tab to add notes, highlights and drawings.").waitFor({ timeout: 30_000 });

    // Import brings every comment back, threads and all.
    await page.locator("[data-nv-fdf-input]").setInputFiles(fdf);
    await expect.poll(() => toastsSeen(page), { timeout: 30_000 }).toContainEqual(expect.stringMatching(new RegExp(`^Imported ${total + 2} comments`)));
    await expect.poll(() => panel.getAttribute("data-comment-count"), { timeout: 30_000 }).toBe(String(total));
    await panel.getByLabel("Any status").selectOption("Accepted");
    await expect.poll(() => panel.getAttribute("data-comment-count")).toBe("1");
    await closeClean();
  });

  it("a document with thousands of comments lists them all while drawing only the visible cards", async () => {
    const doc = await PDFDocument.create();
    for (let p = 0; p < 100; p++) {
      const page = doc.addPage([612, 792]);
      page.drawRectangle({ x: 60, y: 60, width: 480, height: 200, color: rgb(0.2, 0.2, 0.2) });
      const refs = Array.from({ length: 50 }, (_, i) =>
        doc.context.register(doc.context.obj({ Type: "Annot", Subtype: "Text", Rect: [20 + i * 10, 700 - i * 10, 40 + i * 10, 720 - i * 10], Contents: PDFString.of(`note ${p + 1}.${i}`) })),
      );
      page.node.set(PDFName.of("Annots"), doc.context.obj(refs));
    }
    const path = join(dir, "many.pdf");
    writeFileSync(path, await doc.save());
    const total = Object.values(markupBySubtype(path)).reduce((a, b) => a + b, 0);
    expect(total).toBe(5000);

    const { page, closeClean } = await reader.open();
    await openAndPaint(page, path);
    await page.locator('[data-sidebar-tab="comments"]').click();
    const panel = page.locator(".nv-comments-panel");
    await expect.poll(() => panel.getAttribute("data-comment-count"), { timeout: 60_000 }).toBe(String(total));
    expect(await panel.locator(".nv-comment-card").count()).toBeLessThan(100);

    // A search reaches a comment far down the list.
    await panel.getByLabel("Search comments").fill("note 97.49");
    await expect.poll(() => panel.getAttribute("data-comment-count")).toBe("1");
    await panel.locator(".nv-comment-card").first().locator("button.nv-comment").click();
    await expect.poll(() => page.evaluate(() => window.__nivra!.documentStore.get().documents[0].currentPage)).toBe(97);
    await closeClean();
  });
});
