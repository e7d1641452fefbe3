// Comments read from files, and replies and statuses written so that qpdf, poppler and MuPDF see them.
import { readFileSync } from "node:fs";
import { PDFDocument, PDFName, PDFString } from "@cantoo/pdf-lib";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { annotations, registerDocumentReplacer, resetAnnotationsForTests } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { registerEditHost } from "../../document/documentEdit";
import { pdfjs } from "../../document/pdfEngine";
import { corpusDir } from "../../testing/corpus";
import { qpdf, qpdfCheck, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { commentEntries, filterEntries, NO_FILTER } from "./commentEntries";
import { commentsOfPage, readFileComments, type EngineAnnotation } from "./fileComments";
import { parsePdfDate } from "./pdfDates";
import { addReplyBytes } from "./replyWriter";

vi.mock("../../document/toasts", () => ({ notify: vi.fn() }));
vi.mock("../commentAuthor", () => ({ commentAuthor: async () => "Lan Nguyễn" }));
const { postToComment, deleteReply } = await import("./commentActions");

const dir = scratchDir();
const corpus = (name: string) => new Uint8Array(readFileSync(`${corpusDir}/${name}`));

// MuPDF's view of each annotation: number, subtype, /IRT target and the form of /State.
const MUTOOL_SCRIPT = `
var doc = new PDFDocument(scriptArgs[0]);
function text(o) { if (!o) return null; if (o.isString()) return "(" + o.asString() + ")"; if (o.isName()) return "/" + o.asName(); return null; }
for (var p = 0; p < doc.countPages(); p++) {
  var annots = doc.findPage(p).get("Annots");
  if (!annots) continue;
  for (var i = 0; i < annots.length; i++) {
    var a = annots.get(i);
    var irt = a.get("IRT");
    print(JSON.stringify({ page: p + 1, num: a.isIndirect() ? a.asIndirect() : null, subtype: a.get("Subtype").asName(),
      irt: irt && irt.isIndirect() ? irt.asIndirect() : null, state: text(a.get("State")), stateModel: text(a.get("StateModel")) }));
  }
}`;
const scriptPath = writeScratch(dir, "annots.js", new TextEncoder().encode(MUTOOL_SCRIPT));

interface MuAnnot {
  page: number;
  num: number | null;
  subtype: string;
  irt: number | null;
  state: string | null;
  stateModel: string | null;
}

function mutoolAnnots(path: string): MuAnnot[] {
  const r = runTool("mutool", ["run", scriptPath, path]);
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim().split("\n").filter(Boolean).map((l) => JSON.parse(l) as MuAnnot);
}

/** qpdf's objects, by "n 0 R", each the dictionary of an annotation. */
function qpdfObjects(path: string): Record<string, Record<string, unknown>> {
  const json = JSON.parse(qpdf(["--json=2", "--json-key=qpdf", path]).stdout) as { qpdf: [unknown, Record<string, { value?: unknown; stream?: { dict: unknown } }>] };
  const out: Record<string, Record<string, unknown>> = {};
  for (const [key, obj] of Object.entries(json.qpdf[1])) {
    const v = (obj.value ?? obj.stream?.dict) as Record<string, unknown> | undefined;
    if (key.startsWith("obj:") && v && typeof v === "object") out[key.slice(4)] = v;
  }
  return out;
}

async function engineComments(bytes: Uint8Array) {
  const doc = await pdfjs.getDocument({ data: bytes.slice() }).promise;
  try {
    return await readFileComments(doc);
  } finally {
    await doc.loadingTask.destroy();
  }
}

describe("PDF dates", () => {
  it.each([
    ["D:20240131235959Z", Date.UTC(2024, 0, 31, 23, 59, 59)],
    ["D:20240131235959+07'00'", Date.UTC(2024, 0, 31, 16, 59, 59)],
    ["D:20240131235959-05'30", Date.UTC(2024, 1, 1, 5, 29, 59)],
    ["2024Z", Date.UTC(2024, 0, 1)],
    ["D:202401", new Date(2024, 0, 1).getTime()],
    ["D:2024-01-31", null],
    ["yesterday", null],
    ["", null],
  ])("%j", (text, ms) => {
    expect(parsePdfDate(text)).toBe(ms);
  });
});

describe("threads and statuses from the engine's annotations", () => {
  const a = (id: string, extra: Partial<EngineAnnotation> = {}): EngineAnnotation => ({ id, subtype: "Text", rect: [0, 0, 10, 10], ...extra });
  const status = (id: string, target: string, state: unknown, who: string, date: string | null, model: unknown = "Review") =>
    a(id, { inReplyTo: target, stateModel: model, state, titleObj: { str: who }, modificationDate: date });

  it("follows reply chains, keeps statuses out of the replies and lets the latest status win", () => {
    const list = [
      a("1R", { subtype: "Highlight", rect: [50, 500, 100, 520], contentsObj: { str: "top" } }),
      a("2R", { rect: [10, 700, 20, 710] }),
      a("3R", { inReplyTo: "1R", contentsObj: { str: "first" }, titleObj: { str: "An" }, modificationDate: "D:20240102000000Z" }),
      a("4R", { inReplyTo: "3R", contentsObj: { str: "reply to a reply" }, modificationDate: "D:20240101000000Z" }),
      status("5R", "1R", "Rejected", "Bình", "D:20240105000000Z"),
      // Names, the form older writers used, count as well.
      status("6R", "1R", { name: "Accepted" }, "Chi", "D:20240103000000Z", { name: "Review" }),
      status("7R", "2R", "Marked", "Dung", "D:20240103000000Z", "Marked"),
      a("8R", { inReplyTo: "1R", replyType: "Group" }),
      a("9R", { inReplyTo: "99R" }),
      a("10R", { subtype: "Link" }),
      a("11R", { subtype: "Popup" }),
    ];
    const [first, second] = commentsOfPage(3, list);
    expect(first.id).toBe("2R");
    expect(first.state).toBe("None");
    expect(second).toMatchObject({ id: "1R", page: 3, subtype: "Highlight", text: "top", state: "Rejected", stateBy: "Bình" });
    expect(second.replies.map((r) => r.text)).toEqual(["reply to a reply", "first"]);
  });

  it("a chain longer than twenty steps is dropped", () => {
    const list = [a("0R")];
    for (let i = 1; i <= 22; i++) list.push(a(`${i}R`, { inReplyTo: `${i - 1}R`, contentsObj: { str: `r${i}` } }));
    expect(commentsOfPage(1, list)[0].replies.map((r) => r.text)).toEqual(Array.from({ length: 20 }, (_, i) => `r${i + 1}`));
  });
});

describe("the comments corpus file", () => {
  it("the panel lists as many comments as qpdf counts markup annotations on the pages", async () => {
    const path = `${corpusDir}/pdfjs-comments.pdf`;
    const json = JSON.parse(runTool("qpdf", ["--json=2", "--json-key=pages", "--json-key=qpdf", path]).stdout) as {
      pages: { object: string }[];
      qpdf: [unknown, Record<string, { value?: Record<string, unknown> }>];
    };
    const objects = json.qpdf[1];
    let expected = 0;
    for (const page of json.pages) {
      const annots = (objects[`obj:${page.object}`].value?.["/Annots"] ?? []) as string[];
      for (const ref of annots) {
        const annot = objects[`obj:${ref}`]?.value ?? {};
        if (!["/Link", "/Widget", "/Popup"].includes(annot["/Subtype"] as string) && !annot["/IRT"]) expected++;
      }
    }
    expect(expected).toBeGreaterThan(0);
    const comments = await engineComments(corpus("pdfjs-comments.pdf"));
    expect(comments.length).toBe(expected);
    expect(commentEntries([], comments, "me").length).toBe(expected);
  }, 60_000);
});

describe("replies and statuses in the file", () => {
  it("are written with /IRT and string states that qpdf, poppler and MuPDF read back", async () => {
    let bytes: Uint8Array = corpus("pysf-annotated_pdf.pdf");
    // The corpus file keeps its annotations inline; a saved copy through our writer gives them numbers.
    const loaded = await PDFDocument.load(bytes);
    const page = loaded.getPage(0);
    const annots = page.node.Annots()!;
    annots.asArray().forEach((a, i) => annots.set(i, loaded.context.register(loaded.context.lookup(a) as never)));
    bytes = await loaded.save({ useObjectStreams: false });
    const [target] = await engineComments(bytes);

    const t = (ms: number) => ({ now: new Date(ms) });
    bytes = await addReplyBytes(bytes, 1, target.id, { type: "reply", text: "Đồng ý với ý này" }, "Lan", t(1_000_000));
    bytes = await addReplyBytes(bytes, 1, target.id, { type: "status", state: "Accepted", contents: "Lan set status to Accepted" }, "Lan", t(2_000_000));
    bytes = await addReplyBytes(bytes, 1, target.id, { type: "status", state: "Completed", contents: "Minh set status to Completed" }, "Minh", t(3_000_000));
    const path = writeScratch(dir, "replied.pdf", bytes);

    expect(qpdfCheck(path).status).toBe(0);
    expect(runTool("pdfinfo", [path]).status).toBe(0);
    const targetNum = Number(target.id.replace(/R.*/, ""));
    const mu = mutoolAnnots(path).filter((x) => x.irt !== null);
    expect(mu).toEqual([
      expect.objectContaining({ irt: targetNum, subtype: "Text", state: null }),
      expect.objectContaining({ irt: targetNum, state: "(Accepted)", stateModel: "(Review)" }),
      expect.objectContaining({ irt: targetNum, state: "(Completed)", stateModel: "(Review)" }),
    ]);
    const objects = qpdfObjects(path);
    const replies = Object.values(objects).filter((o) => o["/IRT"] === `${targetNum} 0 R`);
    expect(replies.map((r) => r["/State"])).toEqual([undefined, "u:Accepted", "u:Completed"]);
    expect(replies.map((r) => r["/F"])).toEqual([28, 30, 30]);

    const again = (await engineComments(bytes)).find((c) => c.id === target.id)!;
    expect(again).toMatchObject({ state: "Completed", stateBy: "Minh" });
    expect(again.replies.map((r) => [r.author, r.text])).toEqual([["Lan", "Đồng ý với ý này"]]);
  }, 60_000);

  it("a status written as a name by another program is still read", async () => {
    const doc = await PDFDocument.create();
    const page = doc.addPage([300, 300]);
    const ctx = doc.context;
    const note = ctx.register(ctx.obj({ Type: "Annot", Subtype: "Text", Rect: [10, 10, 30, 30], Contents: PDFString.of("n") }));
    const review = ctx.register(ctx.obj({ Type: "Annot", Subtype: "Text", Rect: [10, 10, 30, 30], IRT: note, StateModel: "Review", State: "Rejected", T: PDFString.of("Old") }));
    page.node.set(PDFName.of("Annots"), ctx.obj([note, review]));
    const [only] = await engineComments(await doc.save());
    expect(only).toMatchObject({ state: "Rejected", stateBy: "Old", replies: [] });
  });
});

describe("posting through the edit queue", () => {
  let bytes: Uint8Array;
  const replaced = vi.fn(async (_id: string, next: Uint8Array) => {
    bytes = next;
  });
  const note: AnnotationItem = { id: "nivra-note-1", page: 1, created: 1, kind: "note", color: "yellow", x: 100, y: 700, text: "Xem lại đoạn này" };

  beforeEach(async () => {
    resetAnnotationsForTests();
    const doc = await PDFDocument.create();
    doc.addPage([612, 792]);
    bytes = await doc.save();
    registerEditHost({ documentBytes: () => Promise.resolve(bytes), password: () => undefined, replaceDocument: replaced });
    registerDocumentReplacer(async (_id, previous) => {
      bytes = previous;
    });
  });

  it("replying to an unsaved note writes both into the file; undo brings the note back and the old bytes", async () => {
    const original = bytes;
    annotations.add("d", note);
    expect(await postToComment("d", { kind: "item", item: note }, { type: "reply", text: "Đã sửa" })).toBe(true);
    expect(annotations.list("d")).toEqual([]);
    const comments = await engineComments(bytes);
    expect(comments).toHaveLength(1);
    expect(comments[0]).toMatchObject({ author: "Lan Nguyễn", text: "Xem lại đoạn này" });
    expect(comments[0].replies).toMatchObject([{ author: "Lan Nguyễn", text: "Đã sửa" }]);

    expect(await annotations.undo("d")).toBe(true);
    expect(bytes).toBe(original);
    expect(annotations.list("d")).toEqual([note]);
  }, 30_000);

  it("a deleted reply leaves the saved file, and a status sentence names its author", async () => {
    annotations.add("d", note);
    await postToComment("d", { kind: "item", item: note }, { type: "reply", text: "reply to delete" });
    const [top] = await engineComments(bytes);
    await postToComment("d", { kind: "file", page: 1, id: top.id }, { type: "status", state: "Cancelled" });
    const [withStatus] = await engineComments(bytes);
    expect(withStatus).toMatchObject({ state: "Cancelled", stateBy: "Lan Nguyễn" });

    expect(await deleteReply("d", 1, withStatus.replies[0].id)).toBe(true);
    const path = writeScratch(dir, "deleted.pdf", bytes);
    expect(qpdfCheck(path).status).toBe(0);
    const texts = Object.values(qpdfObjects(path)).map((o) => o["/Contents"]);
    expect(texts).not.toContain("u:reply to delete");
    expect(texts).toContain("u:Lan Nguyễn set status to Cancelled");
    expect(filterEntries(commentEntries([], await engineComments(bytes), ""), { ...NO_FILTER, state: "Cancelled" })).toHaveLength(1);
  }, 30_000);

  it("an id that names no annotation fails without changing the document", async () => {
    const before = bytes;
    expect(await postToComment("d", { kind: "file", page: 1, id: "last" }, { type: "reply", text: "x" })).toBe(false);
    expect(await postToComment("d", { kind: "file", page: 1, id: "999R" }, { type: "reply", text: "x" })).toBe(false);
    expect(bytes).toBe(before);
  });
});

describe("filters", () => {
  it("a text found only in a reply keeps its comment; author, type and status narrow the list", () => {
    const base = { page: 1, subtype: "Text", date: null, color: null, rect: [0, 0, 1, 1] as const, stateBy: "" };
    const file = [
      { ...base, id: "1R", author: "An", text: "alpha", state: "Accepted" as const, replies: [{ id: "9R", author: "Bình", text: "Hidden Needle", date: null }] },
      { ...base, id: "2R", author: "", text: "beta", subtype: "Ink", state: "None" as const, replies: [] },
    ];
    const entries = commentEntries([note()], file, "Me");
    expect(filterEntries(entries, { ...NO_FILTER, text: "needle" }).map((e) => e.key)).toEqual(["f:1R"]);
    expect(filterEntries(entries, { ...NO_FILTER, author: "Unknown author" }).map((e) => e.key)).toEqual(["f:2R"]);
    expect(filterEntries(entries, { ...NO_FILTER, type: "Pencil" }).map((e) => e.key)).toEqual(["f:2R"]);
    expect(filterEntries(entries, { ...NO_FILTER, author: "Me" }).map((e) => e.key)).toEqual(["s:n"]);
    expect(filterEntries(entries, { ...NO_FILTER, state: "Accepted" }).map((e) => e.key)).toEqual(["f:1R"]);
  });
  const note = (): AnnotationItem => ({ id: "n", page: 1, created: 5, kind: "note", color: "yellow", x: 0, y: 0, text: "mine" });
});
