import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { corpusDir } from "../../testing/corpus";
import { collectAttachments, formatSize, safeAttachmentName, type AttachmentSource } from "./attachments";

describe("attachment sizes", () => {
  it.each([
    [null, ""],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [10239, "10.0 KB"],
    [10240, "10 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [1572864, "1.5 MB"],
  ])("%s bytes → %j", (size, shown) => {
    expect(formatSize(size)).toBe(shown);
  });
});

describe("attachment names for the save dialog", () => {
  it.each([
    ["report.pdf", "report.pdf"],
    ["Báo cáo tháng 3.xlsx", "Báo cáo tháng 3.xlsx"],
    ["..\\..\\Windows\\System32\\evil.dll", "evil.dll"],
    ["/etc/passwd", "passwd"],
    ["C:evil.exe", "evil.exe"],
    ["a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"],
    ["tab\there\u0000.txt", "tabhere.txt"],
    ["invoice\u202Efdp.exe", "invoicefdp.exe"],
    ["  ..hidden. . ", "hidden"],
    ["CON", "_CON"],
    ["nul.txt", "_nul.txt"],
    ["Com1.pdf", "_Com1.pdf"],
    ["lpt9", "_lpt9"],
    ["console.txt", "console.txt"],
    ["...", "attachment"],
    ["dir/", "attachment"],
    [`${"x".repeat(300)}.pdf`, `${"x".repeat(196)}.pdf`],
  ])("%j → %j", (raw, safe) => {
    expect(safeAttachmentName(raw)).toBe(safe);
  });
});

describe("collecting attachments", () => {
  const engine = async (file: string) => {
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    const data = new Uint8Array(readFileSync(join(corpusDir, file)));
    return pdfjs.getDocument({ data }).promise;
  };

  // Every file poppler detaches, by name: document files and those of file-attachment comments.
  const detached = (file: string) => {
    const dir = mkdtempSync(join(tmpdir(), "nivra-detach-"));
    try {
      execFileSync("pdfdetach", ["-saveall", "-o", dir, join(corpusDir, file)]);
      return new Map(readdirSync(dir).map((name) => [name, new Uint8Array(readFileSync(join(dir, name)))]));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };

  // The document-level files by name-tree key, as qpdf reads them (it warns about loose file specifications).
  const documentKeys = (file: string) => {
    const args = ["--warning-exit-0", "--no-warn", "--json", "--json-key=attachments", join(corpusDir, file)];
    return Object.keys(JSON.parse(execFileSync("qpdf", args, { encoding: "utf8" })).attachments);
  };

  it.each(["poppler-WithAttachments.pdf", "pdfjs-annotation-fileattachment.pdf"])(
    "lists %s with the bytes poppler detaches, names, sizes and pages",
    async (file) => {
      const doc = await engine(file);
      try {
        const list = await collectAttachments(doc as unknown as AttachmentSource);
        const expected = detached(file);
        expect(new Map(list.map((a) => [a.name, a.content]))).toEqual(expected);
        expect(list.every((a) => a.size === a.content?.length)).toBe(true);
        const keys = documentKeys(file);
        expect(list.filter((a) => a.page === undefined).map((a) => a.key)).toEqual(keys.map((k) => `doc:${k}`));
        const onPage = list.filter((a) => a.page !== undefined);
        expect(onPage).toHaveLength(expected.size - keys.length);
        for (const a of onPage) expect(a).toMatchObject({ page: 1, key: expect.stringMatching(/^p1:/) });
      } finally {
        await doc.loadingTask.destroy();
      }
    },
  );
});
