import { readFileSync } from "node:fs";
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
    return pdfjs.getDocument({ data, isEvalSupported: false }).promise;
  };

  it("lists document files and page attachments with names, sizes and pages", async () => {
    for (const [file, check] of [
      ["poppler-WithAttachments.pdf", (list: Awaited<ReturnType<typeof collectAttachments>>) => {
        expect(list.length).toBeGreaterThan(0);
        expect(list.every((a) => a.key.startsWith("doc:") && a.size === a.content?.length)).toBe(true);
      }],
      ["pdfjs-annotation-fileattachment.pdf", (list: Awaited<ReturnType<typeof collectAttachments>>) => {
        const onPage = list.filter((a) => a.page !== undefined);
        expect(onPage.length).toBeGreaterThan(0);
        expect(onPage[0]).toMatchObject({ page: 1, key: expect.stringMatching(/^p1:/) });
        expect(onPage[0].name).not.toBe("");
      }],
    ] as const) {
      const doc = await engine(file);
      try {
        check(await collectAttachments(doc as unknown as AttachmentSource));
      } finally {
        await doc.destroy();
      }
    }
  });
});
