// Digital signing in the real app: a click on page 1 places the default box, a corpus .p12 is
// opened in the sign dialog, and the signed copy saved through the system dialog is judged by
// pdfsig, MuPDF, qpdf and openssl; an AES-256 document is refused and nothing is written.
import { copyFile, readFile, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { corpusDir } from "../testing/corpus";
import { runTool, scratchDir } from "../testing/externalPdfTools";
import { pageScreenOffset, startHost, stillRunning, xdotool, type HostSession, until } from "./hostSession";

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

const book = join(corpusDir, "pdfjs-tracemonkey.pdf");
const encrypted = join(corpusDir, "qpdf-enc-XI-R6,V5,O=master.pdf");
const text = (host: HostSession) => host.run<string>("return document.body.innerText;");

/** Puts a file into a file input as a person choosing it would. */
async function chooseFile(host: HostSession, selector: string, path: string): Promise<void> {
  const base64 = (await readFile(path)).toString("base64");
  await host.run(
    `
    const bin = atob(arguments[1]);
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    const input = document.querySelector(arguments[0]);
    const list = new DataTransfer();
    list.items.add(new File([bytes], arguments[2]));
    input.files = list.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
  `,
    selector,
    base64,
    path.split("/").pop(),
  );
}

const click = (host: HostSession, selector: string) => host.run(`document.querySelector(arguments[0]).click();`, selector);
const clickButton = (host: HostSession, label: string) =>
  host.run(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0] || b.getAttribute("aria-label") === arguments[0]).click();`, label);

async function judge(path: string, input: Buffer, signed: Buffer): Promise<void> {
  expect(signed.subarray(0, input.length).equals(input)).toBe(true);
  expect(runTool("cmp", ["-n", String(input.length), book, path]).status).toBe(0);
  const poppler = runTool("pdfsig", ["-nocert", path]).stdout;
  expect(poppler).toMatch(/Signature Validation: Signature is Valid/);
  expect(poppler).toMatch(/Total document signed/);
  expect(runTool("mutool", ["sign", "-v", path]).stdout).toMatch(/unchanged since signing/);
  expect(runTool("qpdf", ["--check", path]).status).toBe(0);
  // openssl over the CMS cut from /Contents and the two signed ranges joined.
  const range = [...signed.toString("latin1").matchAll(/\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/g)].pop()!.slice(1).map(Number);
  const der = Buffer.from(signed.subarray(range[1] + 1, range[2] - 1).toString("latin1").replace(/(00)+$/, ""), "hex");
  const n = der[1] & 0x80 ? der[1] & 0x7f : 0;
  const length = n ? 2 + n + der.subarray(2, 2 + n).reduce((a, b) => a * 256 + b, 0) : 2 + der[1];
  const dir = scratchDir();
  await writeFile(join(dir, "sig.der"), der.subarray(0, length));
  await writeFile(join(dir, "ranges.bin"), Buffer.concat([signed.subarray(0, range[1]), signed.subarray(range[2])]));
  const r = runTool("openssl", ["cms", "-verify", "-binary", "-inform", "DER", "-in", join(dir, "sig.der"), "-content", join(dir, "ranges.bin"), "-noverify", "-out", "/dev/null"]);
  expect(r.status, r.stderr).toBe(0);
}

describe("digital signing in the real app", { timeout: 300_000 }, () => {
  it("signs a corpus file in a clicked box and refuses an AES-256 file", async () => {
    const host = await startHost({
      args: ["book.pdf", "locked.pdf"],
      prepare: async (dir) => {
        await copyFile(book, join(dir, "book.pdf"));
        await copyFile(encrypted, join(dir, "locked.pdf"));
      },
    });
    onTestFinished(() => host.close());
    await until(() => host.run<number>(`return document.querySelectorAll('[data-doc-tabs] [role=tab]').length;`), (n) => n === 2, "both tabs", 120_000);
    // The two files load side by side, so their tabs may come in either order.
    await host.run(`[...document.querySelectorAll('[data-doc-tabs] [role=tab]')].find((t) => t.textContent.includes("book")).click();`);
    await host.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Protect").click();`);
    await clickButton(host, "Sign");
    await until(() => text(host), (t) => t.includes("Drag a box on the page"), "the placement note");

    // A click on page 1 through the real pointer gives the default box.
    const win = await host.windowRect();
    const [dx, dy] = await pageScreenOffset(host);
    const box = (await until(
      () =>
        host.run<{ x: number; y: number; w: number; h: number } | null>(`
          const layer = document.querySelector('[data-pane="primary"] [data-sign-placement="1"]');
          if (!layer) return null;
          const r = layer.getBoundingClientRect();
          return { x: r.left, y: r.top, w: r.width, h: r.height };
        `),
      (v) => !!v && v.h > 100,
      "the placement layer on page 1",
    ))!;
    const at = [String(Math.round(box.x + dx + box.w * 0.5)), String(Math.round(box.y + dy + Math.min(box.h * 0.5, win.height * 0.3)))];
    await xdotool(host, "mousemove", ...at);
    await xdotool(host, "click", "1");
    await until(() => host.run<boolean>("return !!document.querySelector('[data-sign-dialog]');"), (v) => v, "the sign dialog");
    expect(await text(host)).toContain("Page 1");

    await chooseFile(host, "[data-id-input]", join(corpusDir, "nsp-certificate.p12"));
    await until(() => text(host), (t) => t.includes("Signing as signpdf"), "the digital ID");
    const windows = async () => (await xdotool(host, "search", "--onlyvisible", "--name", "Nivra PDF Reader").catch(() => "")).split("\n");
    const before = await windows();
    await click(host, "[data-sign-save]");
    const opened = await until(windows, (w) => w.some((id) => id && !before.includes(id)), "the save dialog", 120_000);
    const dialog = opened.find((id) => id && !before.includes(id))!;
    await xdotool(host, "windowfocus", "--sync", dialog);
    await xdotool(host, "key", "--window", dialog, "Return");
    await until(() => text(host), (t) => t.includes("Signed and saved as book_signed.pdf"), "the done toast");

    const path = join(host.dir, "book_signed.pdf");
    const signed = await readFile(path);
    await judge(path, await readFile(book), signed);

    // The encrypted document: refused before anything is written.
    const files = (await readdir(host.dir)).sort();
    await host.run(`[...document.querySelectorAll('[data-doc-tabs] [role=tab]')].find((t) => t.textContent.includes("locked")).click();`);
    await until(() => host.run<string>(`return document.querySelector('[data-doc-tabs] [role=tab][aria-selected=true]')?.textContent ?? "";`), (t) => t.includes("locked"), "the locked tab");
    await clickButton(host, "Invisible");
    await until(() => text(host), (t) => t.includes("Signing as signpdf"), "the sign dialog with the last ID");
    await click(host, "[data-sign-save]");
    await until(
      () => host.run<string>("return document.querySelector('[data-sign-problem]')?.textContent ?? '';"),
      (t) => t.length > 0,
      "the refusal",
    ).then((t) => expect(t).toBe("Could not sign: Signing password-protected documents is not supported. Remove the security first (Protect > Remove Security), then sign."));
    expect((await readdir(host.dir)).sort()).toEqual(files);
  });
});
