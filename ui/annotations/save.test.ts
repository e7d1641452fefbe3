import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AnnotationItem } from "./items";
import { corpusDir } from "../testing/corpus";

const CORPUS = `${corpusDir}/pdfjs-tracemonkey.pdf`;
const source = new Uint8Array(readFileSync(CORPUS));
let current: { id: string; name: string; path?: string; password?: string } | undefined;

vi.mock("../shell/toasts", () => ({ notify: vi.fn(() => 1), dismissToast: vi.fn() }));
vi.mock("../shell/bridge", () => ({
  insideHost: true,
  userName: vi.fn(async () => "Lan"),
  writeOpenedFile: vi.fn(async () => undefined),
  saveFile: vi.fn(async () => null),
}));
vi.mock("../shell/documents", () => ({
  documentBytes: vi.fn(async () => source),
  replaceDocument: vi.fn(async () => undefined),
}));
vi.mock("../shell/documentStore", () => ({
  activeDoc: () => current,
  findDoc: (id: string) => (current?.id === id ? current : undefined),
}));

const { dismissToast, notify } = await import("../shell/toasts");
const bridge = await import("../shell/bridge");
const documents = await import("../shell/documents");
const { annotations, resetAnnotationsForTests } = await import("./annotationStore");
const { registerSaveGuard, saveDocument } = await import("./save");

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

beforeEach(() => {
  resetAnnotationsForTests();
  vi.clearAllMocks();
  vi.mocked(documents.documentBytes).mockImplementation(async () => source);
  current = { id: "c:/docs/a.pdf", name: "a.pdf", path: "C:\\docs\\a.pdf" };
});

describe("saveDocument", () => {
  it("writes the items into the opened file, reloads it and clears the state", async () => {
    annotations.add(current!.id, mark("save-mark-1"));
    expect(await saveDocument(false)).toBe(true);
    const [path, written] = vi.mocked(bridge.writeOpenedFile).mock.calls[0];
    expect(path).toBe("C:\\docs\\a.pdf");
    const qdf = qdfOf(written as Uint8Array);
    expect(qdf).toContain("(save-mark-1)");
    expect(qdf).toContain("/Subtype /Highlight");
    expect(documents.replaceDocument).toHaveBeenCalledWith(current!.id, written, undefined);
    expect(annotations.list(current!.id)).toEqual([]);
    expect(notify).toHaveBeenCalledWith("Saved a.pdf");
  }, 30_000);

  it("a declining signed-document guard stops the save of a changed document, silently", async () => {
    const guard = vi.fn(async () => false);
    registerSaveGuard(guard);
    try {
      expect(await saveDocument(false)).toBe(true); // nothing changed: no question
      annotations.add(current!.id, mark("save-mark-g"));
      vi.clearAllMocks();
      expect(await saveDocument(false)).toBe(false);
      expect(guard).toHaveBeenCalledWith(current!.id);
      expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
      expect(notify).not.toHaveBeenCalled();
    } finally {
      registerSaveGuard(null);
    }
  });

  it("a clean document is rewritten as it is and not reloaded", async () => {
    expect(await saveDocument(false)).toBe(true);
    expect(vi.mocked(bridge.writeOpenedFile).mock.calls[0][1]).toBe(source);
    expect(documents.replaceDocument).not.toHaveBeenCalled();
    expect(notify).toHaveBeenCalledWith("Saved a.pdf");
  });

  it("Save As: cancelling keeps everything; a new place moves the document", async () => {
    annotations.add(current!.id, mark("save-mark-2"));
    expect(await saveDocument(true)).toBe(false);
    // Only the progress toast, and it is gone again.
    expect(vi.mocked(notify).mock.calls).toEqual([["Saving a.pdf…", "busy"]]);
    expect(dismissToast).toHaveBeenCalledWith(1);
    expect(annotations.list(current!.id)).toHaveLength(1);
    vi.mocked(bridge.saveFile).mockResolvedValueOnce("D:\\out\\b.pdf");
    expect(await saveDocument(true)).toBe(true);
    expect(bridge.writeOpenedFile).not.toHaveBeenCalled();
    expect(vi.mocked(documents.replaceDocument).mock.calls[0][2]).toEqual({ path: "D:\\out\\b.pdf", name: "b.pdf" });
    expect(notify).toHaveBeenCalledWith("Saved b.pdf");
  }, 30_000);

  it("a document without a path goes through the save dialog even for Save", async () => {
    current = { id: "dropped", name: "drop.pdf" };
    vi.mocked(bridge.saveFile).mockResolvedValueOnce("C:\\x\\drop.pdf");
    expect(await saveDocument(false)).toBe(true);
    const [name, bytes] = vi.mocked(bridge.saveFile).mock.calls[0];
    expect(name).toBe("drop.pdf");
    expect(bytes).toBe(source);
    expect(vi.mocked(documents.replaceDocument).mock.calls[0][2]).toEqual({ path: "C:\\x\\drop.pdf", name: "drop.pdf" });
  }, 30_000);

  it("an encrypted document is saved encrypted with its password; an unknown one fails with the protected text", async () => {
    const dir = mkdtempSync(join(tmpdir(), "nivra-save-"));
    spawnSync("qpdf", ["--encrypt", "u", "o", "256", "--", CORPUS, join(dir, "enc.pdf")]);
    const encrypted = new Uint8Array(readFileSync(join(dir, "enc.pdf")));
    vi.mocked(documents.documentBytes).mockImplementation(async () => encrypted);
    annotations.add(current!.id, mark("save-mark-3"));
    current = { ...current!, password: "wrong" };
    expect(await saveDocument(false)).toBe(false);
    expect(notify).toHaveBeenCalledWith(
      "Could not save: This PDF is protected against changes, so comments cannot be saved into it.",
      "error",
    );
    expect(annotations.list(current.id)).toHaveLength(1);
    current = { ...current, password: "u" };
    expect(await saveDocument(false)).toBe(true);
    const written = vi.mocked(bridge.writeOpenedFile).mock.calls[0][1] as Uint8Array;
    expect(qdfOf(written, "u")).toContain("(save-mark-3)");
    expect(qdfOf(written)).toBe("");
  }, 60_000);

  it("a host write failure shows its message and keeps the items", async () => {
    annotations.add(current!.id, mark("save-mark-4"));
    vi.mocked(bridge.writeOpenedFile).mockRejectedValueOnce(new Error("Access is denied."));
    expect(await saveDocument(false)).toBe(false);
    expect(notify).toHaveBeenCalledWith("Could not save: Access is denied.", "error");
    expect(annotations.list(current!.id)).toHaveLength(1);
  }, 30_000);
});
