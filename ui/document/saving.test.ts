import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnnotationItem } from "./annotationItems";
import { corpusDir } from "../testing/corpus";
import { useRealItemsWriter, writeItems } from "../testing/itemsWriter";
import { registerSecurityWrapper, useRealSecurity } from "../testing/securityWrapper";

const CORPUS = `${corpusDir}/pdfjs-tracemonkey.pdf`;
const source = new Uint8Array(readFileSync(CORPUS));
const pagesOf = (path: string) => Number(/Pages:\s+(\d+)/.exec(spawnSync("pdfinfo", [path], { encoding: "utf8" }).stdout)?.[1]);
const corpusPages = pagesOf(CORPUS);

type Current = { id: string; name: string; path?: string; password?: string; pageCount: number };
let current: Current | undefined;
/** The document's bytes as the store holds them; edits and reloads change them. */
let held: Uint8Array = source;

vi.mock("./toasts", () => ({ notify: vi.fn(() => 1), dismissToast: vi.fn() }));
const busyTexts: string[] = [];
vi.mock("./bridge", () => ({
  insideHost: true,
  userName: vi.fn(async () => "Lan"),
  writeOpenedFile: vi.fn(async () => undefined),
  saveFile: vi.fn(async () => null),
}));
// The reload reads the new bytes back with tools of its own: qpdf for the structure and the
// password, pdfinfo for the pages.
vi.mock("./documents", () => ({
  documentBytes: vi.fn(async () => held),
  replaceDocument: vi.fn(async (_id: string, bytes: Uint8Array) => void (held = bytes)),
  loadReplacement: vi.fn(async (_id: string, bytes: Uint8Array) => {
    const path = join(mkdtempSync(join(tmpdir(), "nivra-verify-")), "new.pdf");
    writeFileSync(path, bytes);
    const password = current?.password;
    const check = spawnSync("qpdf", ["--check", ...(password ? [`--password=${password}`] : []), path], { encoding: "utf8" });
    if (check.status !== 0 && check.status !== 3) throw new Error("Invalid PDF structure.");
    const args = password ? ["-upw", password, path] : [path];
    const pages = Number(/Pages:\s+(\d+)/.exec(spawnSync("pdfinfo", args, { encoding: "utf8" }).stdout)?.[1] ?? 0);
    return { doc: { numPages: pages, destroy: async () => undefined }, password, pageSizes: [], bookmarks: [] };
  }),
  commitReplacement: vi.fn((_id: string, replacement: unknown) => replacement),
  discardReplacement: vi.fn(),
}));
vi.mock("./documentStore", () => ({
  activeDoc: () => current,
  findDoc: (id: string) => (current?.id === id ? current : undefined),
  startBusy: (key: string, text: string) => busyTexts.push(`${key}: ${text}`),
  endBusy: (key: string) => busyTexts.push(`${key}: done`),
}));

const { notify } = await import("./toasts");
const bridge = await import("./bridge");
const documents = await import("./documents");
const { annotations, resetAnnotationsForTests } = await import("./annotationStore");
const { applyDocumentEdit } = await import("./documentEdit");
const { registerItemsWriter, registerSaveGuard, saveCopy, saveDocument } = await import("./saving");

const mark = (id: string): AnnotationItem => ({
  id,
  page: 1,
  created: 0,
  kind: "highlight",
  style: "highlight",
  color: "yellow",
  rects: [{ x1: 72, y1: 700, x2: 200, y2: 712 }],
  text: "",
});

function qdfOf(bytes: Uint8Array, password?: string): string {
  const path = join(mkdtempSync(join(tmpdir(), "nivra-save-")), "out.pdf");
  writeFileSync(path, bytes);
  const args = ["--qdf", "--object-streams=disable", ...(password ? [`--password=${password}`] : []), path, "-"];
  return spawnSync("qpdf", args, { encoding: "latin1", maxBuffer: 1 << 28 }).stdout;
}

const written = () => vi.mocked(bridge.writeOpenedFile).mock.calls[0]?.[1] as Uint8Array | undefined;
const errorToasts = () => vi.mocked(notify).mock.calls.filter((c) => c[1] === "error").map((c) => c[0]);

beforeEach(async () => {
  resetAnnotationsForTests();
  vi.clearAllMocks();
  held = source;
  current = { id: "/docs/a.pdf", name: "a.pdf", path: "/docs/a.pdf", pageCount: corpusPages };
  await useRealItemsWriter();
  await useRealSecurity();
});

afterEach(() => {
  registerItemsWriter(null);
  registerSecurityWrapper(null);
});

describe("saveDocument", () => {
  it("writes the items into the opened file, shows the checked bytes and clears the state", async () => {
    annotations.add(current!.id, mark("save-mark-1"));
    expect(await saveDocument(false)).toBe(true);
    const [path, bytes] = vi.mocked(bridge.writeOpenedFile).mock.calls[0];
    expect(path).toBe("/docs/a.pdf");
    const qdf = qdfOf(bytes as Uint8Array);
    expect(qdf).toContain("(save-mark-1)");
    expect(qdf).toContain("/Subtype /Highlight");
    // The bytes loaded for the check are the ones shown: no second load.
    expect(vi.mocked(documents.loadReplacement).mock.calls).toEqual([[current!.id, bytes]]);
    expect(documents.commitReplacement).toHaveBeenCalledTimes(1);
    expect(annotations.list(current!.id)).toEqual([]);
    expect(annotations.isDirty(current!.id)).toBe(false);
    expect(notify).toHaveBeenCalledWith("Saved a.pdf");
  }, 90_000);

  it("a declining signed-document guard stops the save of a changed document, silently", async () => {
    const guard = vi.fn(async () => false);
    registerSaveGuard(guard);
    try {
      expect(await saveDocument(false)).toBe(true); // nothing changed: no question
      annotations.add(current!.id, mark("save-mark-g"));
      vi.clearAllMocks();
      expect(await saveDocument(false)).toBe(false);
      expect(guard).toHaveBeenCalledWith(current!.id, false);
      expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
      expect(notify).not.toHaveBeenCalled();
    } finally {
      registerSaveGuard(null);
    }
  });

  it("a guard that answers Save As sends the save to a new file and leaves the open file alone", async () => {
    registerSaveGuard(async () => "saveAs");
    try {
      annotations.add(current!.id, mark("save-mark-as"));
      expect(await saveDocument(false)).toBe(false); // the fake dialog is cancelled
      expect(bridge.saveFile).toHaveBeenCalledTimes(1);
      expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
    } finally {
      registerSaveGuard(null);
    }
  });

  it("a clean document is rewritten as it is and not reloaded", async () => {
    expect(await saveDocument(false)).toBe(true);
    expect(written()).toBe(source);
    expect(documents.commitReplacement).not.toHaveBeenCalled();
    expect(documents.discardReplacement).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenCalledWith("Saved a.pdf");
  });

  it("Save As: cancelling keeps everything; a new place moves the document", async () => {
    annotations.add(current!.id, mark("save-mark-2"));
    busyTexts.length = 0;
    expect(await saveDocument(true)).toBe(false);
    // Only the busy text, shown while it ran and gone again; no message.
    expect(busyTexts.map((t) => t.replace(/:\d+:/, ":"))).toEqual(["save:/docs/a.pdf: Saving a.pdf…", "save:/docs/a.pdf: done"]);
    expect(notify).not.toHaveBeenCalled();
    expect(annotations.list(current!.id)).toHaveLength(1);
    vi.mocked(bridge.saveFile).mockResolvedValueOnce("/out/b.pdf");
    expect(await saveDocument(true)).toBe(true);
    expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
    expect(vi.mocked(documents.commitReplacement).mock.calls[0][2]).toEqual({ path: "/out/b.pdf", name: "b.pdf" });
    expect(notify).toHaveBeenCalledWith("Saved b.pdf");
  }, 30_000);

  it("a document without a path goes through the save dialog even for Save", async () => {
    current = { id: "dropped", name: "drop.pdf", pageCount: corpusPages };
    vi.mocked(bridge.saveFile).mockResolvedValueOnce("/x/drop.pdf");
    expect(await saveDocument(false)).toBe(true);
    const [name, bytes] = vi.mocked(bridge.saveFile).mock.calls[0];
    expect(name).toBe("drop.pdf");
    expect(bytes).toBe(source);
    expect(vi.mocked(documents.commitReplacement).mock.calls[0][2]).toEqual({ path: "/x/drop.pdf", name: "drop.pdf" });
  }, 30_000);

  it("an encrypted document is saved encrypted with its password; an unknown one fails with the protected text", async () => {
    const dir = mkdtempSync(join(tmpdir(), "nivra-save-"));
    spawnSync("qpdf", ["--encrypt", "u", "o", "256", "--", CORPUS, join(dir, "enc.pdf")]);
    held = new Uint8Array(readFileSync(join(dir, "enc.pdf")));
    annotations.add(current!.id, mark("save-mark-3"));
    current = { ...current!, password: "wrong" };
    expect(await saveDocument(false)).toBe(false);
    expect(errorToasts()).toEqual(["Could not save: This PDF is protected against changes, so comments cannot be saved into it."]);
    expect(annotations.list(current.id)).toHaveLength(1);
    current = { ...current, password: "u" };
    expect(await saveDocument(false)).toBe(true);
    expect(qdfOf(written()!, "u")).toContain("(save-mark-3)");
    expect(qdfOf(written()!)).toBe("");
  }, 60_000);

  it("a host write failure shows its message and keeps the items", async () => {
    annotations.add(current!.id, mark("save-mark-4"));
    vi.mocked(bridge.writeOpenedFile).mockRejectedValueOnce(new Error("Không ghi được tệp: Permission denied (os error 13)"));
    expect(await saveDocument(false)).toBe(false);
    expect(errorToasts()).toEqual(["Could not save: Không ghi được tệp: Permission denied (os error 13)"]);
    expect(annotations.list(current!.id)).toHaveLength(1);
    expect(documents.discardReplacement).toHaveBeenCalledTimes(1);
  }, 30_000);

  it("new bytes that do not read back, or lose pages, are never written", async () => {
    annotations.add(current!.id, mark("save-mark-5"));
    const truncated = source.slice(0, 2000);
    for (const broken of [async () => truncated, async (plain: Uint8Array) => onePageOf(plain)]) {
      vi.clearAllMocks();
      registerItemsWriter(broken);
      expect(await saveDocument(false)).toBe(false);
      expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
      expect(errorToasts()).toEqual(["Could not save: The new file could not be read back, so nothing was written."]);
      expect(annotations.list(current!.id)).toHaveLength(1);
    }
  }, 30_000);

  it("code words from deep inside become texts, never the code", async () => {
    annotations.add(current!.id, mark("save-mark-6"));
    for (const [code, text] of [
      ["DAMAGED", "The file is damaged and cannot be read."],
      ["SOMETHING_NEW", "An unexpected error occurred."],
    ]) {
      vi.clearAllMocks();
      registerItemsWriter(async () => {
        throw new Error(code);
      });
      expect(await saveDocument(false)).toBe(false);
      expect(errorToasts()).toEqual([`Could not save: ${text}`]);
    }
  });

  it("items drawn while the save runs stay unsaved; only the written ones are cleared", async () => {
    annotations.add(current!.id, mark("before-save"));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const seen: string[][] = [];
    registerItemsWriter(async (plain, items) => {
      seen.push(items.map((i) => i.id));
      await gate;
      return writeItems(plain, items, "Lan");
    });
    const saving = saveDocument(false);
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    annotations.add(current!.id, mark("during-save"));
    release();
    expect(await saving).toBe(true);
    expect(seen).toEqual([["before-save"]]);
    expect(annotations.list(current!.id).map((i) => i.id)).toEqual(["during-save"]);
    expect(annotations.isDirty(current!.id)).toBe(true);
    expect(qdfOf(written()!)).not.toContain("(during-save)");
  }, 30_000);

  it("waits for an edit started before it and writes that edit's bytes", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const edited = new Uint8Array(readFileSync(join(corpusDir, "pdfjs-tracemonkey.pdf")));
    edited.set(new TextEncoder().encode("%PDF-1.4"), 0);
    const edit = applyDocumentEdit(current!.id, async () => {
      await gate;
      return edited;
    });
    const saving = saveDocument(false);
    release();
    expect(await edit).toBe(true);
    expect(await saving).toBe(true);
    expect(written()).toBe(edited);
  }, 30_000);
});

describe("saveCopy", () => {
  it("writes the unsaved items into the copy and leaves the open document as it was", async () => {
    annotations.add(current!.id, mark("copy-mark"));
    vi.mocked(bridge.saveFile).mockResolvedValueOnce("/elsewhere/a copy.pdf");
    expect(await saveCopy(current!.id)).toBe("/elsewhere/a copy.pdf");
    const [name, bytes] = vi.mocked(bridge.saveFile).mock.calls[0];
    expect(name).toBe("a.pdf");
    expect(qdfOf(bytes as Uint8Array)).toContain("(copy-mark)");
    expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
    expect(documents.commitReplacement).not.toHaveBeenCalled();
    expect(annotations.list(current!.id).map((i) => i.id)).toEqual(["copy-mark"]);
    expect(annotations.isDirty(current!.id)).toBe(true);
  }, 30_000);
});

/** The first page alone, cut with qpdf: a file that reads but has lost pages. */
function onePageOf(plain: Uint8Array): Uint8Array {
  const dir = mkdtempSync(join(tmpdir(), "nivra-cut-"));
  writeFileSync(join(dir, "in.pdf"), plain);
  spawnSync("qpdf", [join(dir, "in.pdf"), "--pages", ".", "1", "--", join(dir, "out.pdf")]);
  return new Uint8Array(readFileSync(join(dir, "out.pdf")));
}
