// Signatures in the real app: a signed file opened from the command line announces itself, the
// panel lists its checks, View signed version holds exactly the signed prefix, and Ctrl+S on an
// annotated signed file asks first, Cancel keeping the file as it was and Save anyway appending
// the annotation after the signatures.
import { execFile } from "node:child_process";
import { copyFile, readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import { corpusDir } from "../testing/corpus";
import { runTool } from "../testing/externalPdfTools";
import { pageScreenOffset, startHost, stillRunning, xdotool, type HostSession, until } from "./hostSession";

afterAll(() => {
  expect(stillRunning()).toEqual([]);
});

const source = join(corpusDir, "nsp-signed-twice.pdf");

/** The first signature's signed length, read from the file's /ByteRange entries. */
async function firstSignedLength(): Promise<number> {
  const text = (await readFile(source)).toString("latin1");
  const lengths = [...text.matchAll(/\/ByteRange\s*\[\s*0\s+\d+\s+(\d+)\s+(\d+)\s*\]/g)].map((m) => Number(m[1]) + Number(m[2]));
  return Math.min(...lengths);
}

const headBytes = (path: string, n: number) =>
  new Promise<Buffer>((resolve, reject) =>
    execFile("head", ["-c", String(n), path], { encoding: "buffer", maxBuffer: 1 << 28 }, (e, out) => (e ? reject(e) : resolve(out))),
  );

const activeBase64 = (host: HostSession) =>
  host.run<string>(`
    const state = window.__nivra.documentStore.get();
    const doc = state.documents.find((d) => d.id === state.activeDocId);
    const data = await doc.pdfDoc.getData();
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  `);

describe("signatures in the real app", { timeout: 300_000 }, () => {
  it("announces, lists, opens the signed version and guards the save", async () => {
    const host = await startHost({ args: ["s.pdf"], prepare: (dir) => copyFile(source, join(dir, "s.pdf")) });
    onTestFinished(() => host.close());
    const total = (runTool("pdfsig", ["-nocert", source]).stdout.match(/^Signature #\d+:/gm) ?? []).length;
    await until(
      () => host.run<string>("return document.body.innerText;"),
      (text) => text.includes(`Digitally signed document: ${total} signatures`),
      "the open summary",
      120_000,
    );

    await host.run(`
      [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Protect").click();
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "Signatures").click();
    `);
    await until(() => host.run<number>("return document.querySelectorAll('[data-signature]').length;"), (n) => n === total, "the panel's items");
    await host.run(`document.querySelector('.nv-sig-head').click();`);
    const lines = await until(
      () => host.run<string[]>("return [...document.querySelectorAll('.nv-sig-line')].map((l) => l.textContent.trim());"),
      (l) => l.length > 0,
      "the check lines",
    );
    expect(lines).toContain("• The document has been changed after signing (1 later revision).");
    expect(lines).toContain("✔ Signed content matches (hash check passed).");

    await host.run(`document.querySelector('.nv-sig-version').click();`);
    await until(
      () => host.run<string>("return document.querySelector('[data-doc-tabs] [role=tab][aria-selected=true]')?.textContent ?? '';"),
      (title) => title.includes("(signed version 1)"),
      "the signed version's tab",
    );
    const expected = await headBytes(source, await firstSignedLength());
    expect(Buffer.from(await activeBase64(host), "base64").equals(expected)).toBe(true);

    // Back to the signed file: a rectangle, then Ctrl+S.
    await host.run(`document.querySelector('[data-doc-tabs] [role=tab]').click();`);
    await host.run(`
      [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === "Comment").click();
      document.querySelector('button[aria-label="Rectangle"]').click();
    `);
    const [dx, dy] = await pageScreenOffset(host);
    // The page settles after the tab switch (bitmap in, fit re-run): measure only once it stays put
    // across two frames, or the drag can land beside it.
    const box = (await until(
      () =>
        host.run<{ x: number; y: number; w: number; h: number } | null>(`
          const page = document.querySelector('[data-pane="primary"] .nv-page[data-page="1"]');
          if (!page || !(page.querySelector("canvas.nv-bitmap")?.width > 0)) return null;
          const rect = () => { const r = page.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
          const first = rect();
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const second = rect();
          return JSON.stringify(first) === JSON.stringify(second) ? second : null;
        `),
      (v) => !!v,
      "page 1 to settle",
    ))!;
    const at = (fx: number, fy: number) => [String(Math.round(box.x + dx + box.w * fx)), String(Math.round(box.y + dy + box.h * fy))];
    await xdotool(host, "mousemove", ...at(0.3, 0.3));
    await xdotool(host, "mousedown", "1");
    for (const f of [0.32, 0.36, 0.4]) await xdotool(host, "mousemove", ...at(f, f));
    await xdotool(host, "mouseup", "1");
    await until(() => host.run<number>("return document.querySelectorAll('path.nv-annot-shape').length;"), (n) => n === 1, "the rectangle");

    const file = join(host.dir, "s.pdf");
    const before = await readFile(file);
    await xdotool(host, "key", "ctrl+s");
    const text = await until(
      () => host.run<string>("return document.querySelector('[data-save-guard]')?.textContent ?? '';"),
      (t) => t.length > 0,
      "the save guard",
    );
    // The annotation is appended after the signatures, so the guard warns of a new revision.
    expect(text).toContain("Saving your changes adds a revision after the signature");
    expect(await host.run<string | undefined>("return document.activeElement?.dataset.guard;")).toBe("cancel");
    await xdotool(host, "key", "Return");
    await until(() => host.run<boolean>("return !document.querySelector('[data-save-guard]');"), (gone) => gone, "the guard to close");
    expect((await readFile(file)).equals(before)).toBe(true);
    expect(before.equals(await readFile(source))).toBe(true);

    // Save anyway: the file on disk is the signed file followed by the annotation, and pdfsig
    // finds every signature as intact as before.
    await xdotool(host, "key", "ctrl+s");
    await until(() => host.run<boolean>("return !!document.querySelector('[data-guard=\"save\"]');"), (shown) => shown, "the save guard again");
    await host.run("document.querySelector('[data-guard=\"save\"]').click();");
    const after = await until(() => readFile(file), (bytes) => bytes.length > before.length, "the appended save");
    expect(after.subarray(0, before.length).equals(before)).toBe(true);
    expect(runTool("qpdf", ["--check", file]).status).not.toBe(2);
    const validations = (path: string) => [...runTool("pdfsig", ["-nocert", path]).stdout.matchAll(/Signature Validation: (.*)/g)].map((m) => m[1]);
    expect(validations(file)).toEqual(validations(source));
  });

  it("answers the system's trusted certificates, as many as openssl finds in the bundle", async () => {
    const host = await startHost({ args: [] });
    onTestFinished(() => host.close());
    const bundle = process.env.SSL_CERT_FILE || "/etc/ssl/certs/ca-certificates.crt";
    const total = Number(/Total found: (\d+)/.exec(runTool("openssl", ["storeutl", "-noout", "-certs", bundle]).stdout)?.[1]);
    const answer = await host.run<{ count: number; first: string }>(`
      const r = await fetch(window.__NIVRA_HOST__.ipc + "trust_anchors", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
      const list = await r.json();
      return { count: list.length, first: list[0] };
    `);
    expect(answer.count).toBe(total);
    // The first is the bundle's first certificate, byte for byte.
    const firstDer = runTool("bash", ["-c", `openssl x509 -in '${bundle}' -outform DER | base64 -w0`]).stdout;
    expect(answer.first).toBe(firstDer);
  });
});
