import { describe, expect, it } from "vitest";
import { en, type Catalogue } from "./en";
import { vi as vietnamese } from "./vi";
import { setLanguage } from "./language";
import { securityExtras } from "./securityExtras";
import { viewExtras } from "./viewExtras";

// Texts that are the same in both languages on purpose.
const sameInBothLanguages = new Set(["PDF", "OK", "Word", "Excel", "PowerPoint"]);

// Sample argument lists; a function counts as untranslated only if every list gives the English output.
const sampleArgs: unknown[][] = [["A", "B"], ["A", undefined], [1, 2], [3, 1]];

type Tree = Record<string, unknown>;

/** Every difference between two tables that the catalogue must not have, as readable lines. */
function tableProblems(english: Tree, other: Tree, path = ""): string[] {
  const problems: string[] = [];
  const keys = new Set([...Object.keys(english), ...Object.keys(other)]);
  for (const key of keys) {
    const at = path + key;
    const a = english[key];
    const b = other[key];
    if (!(key in other)) problems.push(`${at}: missing in the Vietnamese table`);
    else if (!(key in english)) problems.push(`${at}: not in the English table`);
    else if (typeof a !== typeof b) problems.push(`${at}: ${typeof a} in English, ${typeof b} in Vietnamese`);
    else if (typeof a === "string") {
      if (a.trim() === "" || (b as string).trim() === "") problems.push(`${at}: empty text`);
      else if (a === b && !sameInBothLanguages.has(a)) problems.push(`${at}: not translated (“${a}”)`);
    } else if (typeof a === "function" && typeof b === "function") {
      if (a.length !== b.length) problems.push(`${at}: ${a.length} arguments in English, ${b.length} in Vietnamese`);
      const outputs = sampleArgs.map((args) => [a(...args), b(...args)] as const);
      if (outputs.some(([x, y]) => typeof x !== "string" || typeof y !== "string" || x === "" || y === ""))
        problems.push(`${at}: a call gives no text`);
      else if (outputs.every(([x, y]) => x === y)) problems.push(`${at}: not translated (“${outputs[0][0]}”)`);
    } else if (typeof a === "object" && a !== null) {
      problems.push(...tableProblems(a as Tree, b as Tree, at + "."));
    } else problems.push(`${at}: neither text, function nor group`);
  }
  return problems;
}

function allTexts(tree: Tree): string[] {
  return Object.values(tree).flatMap((value) =>
    typeof value === "string"
      ? [value]
      : typeof value === "function"
        ? sampleArgs.map((args) => String(value(...args)))
        : allTexts(value as Tree),
  );
}

describe("catalogue parity", () => {
  it("the main tables have the same keys, kinds and argument counts, all translated", () => {
    expect(tableProblems(en, vietnamese)).toEqual([]);
  });

  it.each([
    ["view", viewExtras],
    ["security", securityExtras],
  ] as const)("the %s extras tables have the same keys, kinds and argument counts, all translated", (_name, table) => {
    setLanguage("en");
    const english = table();
    setLanguage("vi");
    const other = table();
    expect(english).not.toBe(other);
    expect(tableProblems(english, other)).toEqual([]);
  });

  it("finds what it must find", () => {
    expect(
      tableProblems(
        { a: "x", b: (n: number) => `${n}`, c: { d: "Save" }, e: "y" },
        { a: "", b: () => "z", c: { d: "Save", f: "g" } },
      ),
    ).toEqual([
      "a: empty text",
      "b: 1 arguments in English, 0 in Vietnamese",
      "c.d: not translated (“Save”)",
      "c.f: not in the English table",
      "e: missing in the Vietnamese table",
    ]);
  });

  it("uses the ellipsis character, never three dots", () => {
    setLanguage("en");
    const texts = [...allTexts(en), ...allTexts(vietnamese), ...allTexts(viewExtras()), ...allTexts(securityExtras())];
    expect(texts.filter((text) => text.includes("..."))).toEqual([]);
  });
});

describe("texts", () => {
  const cases: [string, (t: Catalogue) => string, string, string][] = [
    ["one open document", (t) => t.status.docsOpen(1), "1 document open", "1 tài liệu đang mở"],
    ["three open documents", (t) => t.status.docsOpen(3), "3 documents open", "3 tài liệu đang mở"],
    [
      "open failure",
      (t) => t.reader.openFailed("a.pdf", "bad xref"),
      "Could not open “a.pdf”: bad xref",
      "Không mở được “a.pdf”: bad xref",
    ],
    ["search in progress", (t) => t.reader.searching("cat"), "Searching for “cat”…", "Đang tìm “cat”"],
    ["external link", (t) => t.feat.links.openExternal("https://a.org"), "Open https://a.org", "Mở https://a.org"],
    ["one result", (t) => t.feat.search.resultsInDocs(1, 1), "1 result in 1 document", "1 kết quả trong 1 tài liệu"],
    ["many results", (t) => t.feat.search.resultsInDocs(5, 2), "5 results in 2 documents", "5 kết quả trong 2 tài liệu"],
    ["results for one", (t) => t.sidebar.resultsFor(1, "cat"), "result for “cat”:", 'kết quả cho "cat":'],
    ["results for many", (t) => t.sidebar.resultsFor(4, "cat"), "results for “cat”:", 'kết quả cho "cat":'],
    ["drive without label", (t) => t.feat.open.driveLabel("C:"), "Local Disk (C:)", "Ổ đĩa cục bộ (C:)"],
    ["drive with label", (t) => t.feat.open.driveLabel("D:", "Data"), "Data (D:)", "Data (D:)"],
    ["one PDF file", (t) => t.feat.open.pdfCount(1), "1 PDF file", "1 tệp PDF"],
    ["PDF files", (t) => t.feat.open.pdfCount(7), "7 PDF files", "7 tệp PDF"],
    [
      "convert lead, one page",
      (t) => t.backstage.convertLead("a.pdf", 1),
      "Convert “a.pdf” (1 page) to another format. Everything runs on this computer; the file is not sent anywhere.",
      "Chuyển “a.pdf” (1 trang) sang định dạng khác. Mọi thứ chạy trên máy này, tệp không được gửi đi đâu.",
    ],
    [
      "scan warning for Word",
      (t) => t.backstage.scannedWarn(true),
      "This document looks like a scan (images only, no text layer), so the Word file will contain only page images.",
      "Tài liệu này có vẻ là bản quét (chỉ có ảnh, không có lớp chữ), nên Word sẽ chỉ chứa ảnh trang.",
    ],
    [
      "scan warning otherwise",
      (t) => t.backstage.scannedWarn(false),
      "This document looks like a scan (images only, no text layer), so the result will be almost empty.",
      "Tài liệu này có vẻ là bản quét (chỉ có ảnh, không có lớp chữ), nên kết quả sẽ gần như trống.",
    ],
    ["zoom out with a true minus", (t) => t.common.zoomOut, "Zoom Out (Ctrl \u2212)", "Thu nhỏ (Ctrl \u2212)"],
    [
      "quit question",
      (t) => t.annot.askQuit,
      "Some documents have unsaved changes. Close Nivra PDF Reader anyway?",
      "Có tài liệu chưa lưu thay đổi. Vẫn đóng Nivra PDF Reader?",
    ],
  ];

  it.each(cases)("%s", (_name, text, english, vietnameseText) => {
    expect(text(en)).toBe(english);
    expect(text(vietnamese)).toBe(vietnameseText);
  });
});
