import { beforeEach, describe, expect, it, vi } from "vitest";
import { annotations, getTools, registerDocumentReplacer, resetAnnotationsForTests, setTools } from "./annotationStore";
import { applyDocumentEdit, registerEditHost } from "./documentEdit";
import type { AnnotationItem } from "./annotationItems";
import { newItemId } from "./annotationItems";
import { registerSecurityWrapper } from "../testing/securityWrapper";
import { isEncrypted } from "./pdf/isEncrypted";

vi.mock("./toasts", () => ({ notify: vi.fn() }));
const { notify } = await import("./toasts");

const note = (page: number, text = "hi"): AnnotationItem => ({
  id: newItemId(),
  kind: "note",
  page,
  created: 0,
  color: "yellow",
  x: 10,
  y: 10,
  text,
});

beforeEach(() => {
  resetAnnotationsForTests();
  registerDocumentReplacer(null);
  registerEditHost(null);
  registerSecurityWrapper(null);
  vi.mocked(notify).mockClear();
});

describe("annotation store", () => {
  it("keeps fifteen undo steps; the sixteenth change drops the oldest", async () => {
    for (let i = 1; i <= 16; i++) annotations.add("d", note(i));
    let undone = 0;
    while (await annotations.undo("d")) undone++;
    expect(undone).toBe(15);
    expect(annotations.list("d").map((i) => i.page)).toEqual([1]);
  });

  it("reading never creates state; form changes alone make a document dirty; clear ends it", () => {
    expect(annotations.list("x")).toEqual([]);
    expect(annotations.isDirty("x")).toBe(false);
    expect(annotations.dirtyDocs()).toEqual([]);
    annotations.markFormDirty("x");
    expect(annotations.isDirty("x")).toBe(true);
    expect(annotations.dirtyDocs()).toEqual(["x"]);
    annotations.clear("x");
    expect(annotations.isDirty("x")).toBe(false);
  });

  it("an empty note goes away with its undo entry when editing moves on", async () => {
    const empty = note(1, "  ");
    annotations.add("d", note(1));
    annotations.add("d", empty);
    setTools({ editingNoteId: empty.id });
    setTools({ editingNoteId: null });
    expect(annotations.list("d")).toHaveLength(1);
    expect(await annotations.undo("d")).toBe(true);
    expect(annotations.list("d")).toEqual([]);
    expect(await annotations.undo("d")).toBe(false);
  });

  it("removing the selected item clears the selection", () => {
    const item = note(2);
    annotations.add("d", item);
    setTools({ selectedId: item.id });
    annotations.remove("d", item.id);
    expect(getTools().selectedId).toBeNull();
  });
});

describe("applyDocumentEdit", () => {
  function host(initial: string, failLoad = (_: string) => false) {
    let current = initial;
    const loads: string[] = [];
    registerEditHost({
      documentBytes: () => Promise.resolve(new TextEncoder().encode(current)),
      password: () => undefined,
      replaceDocument: async (_id, bytes) => {
        const text = new TextDecoder().decode(bytes);
        if (failLoad(text)) throw new Error("Invalid PDF structure.");
        loads.push(text);
        current = text;
      },
    });
    registerDocumentReplacer(async (_id, bytes) => {
      current = new TextDecoder().decode(bytes);
    });
    return { loads, current: () => current };
  }
  const append = (suffix: string) => (bytes: Uint8Array) =>
    new TextEncoder().encode(new TextDecoder().decode(bytes) + suffix);

  it("runs edits of one document one after another, each from the bytes the last one left", async () => {
    const h = host("%PDF");
    // The first edit takes a while on a fake clock; the second is asked for meanwhile.
    vi.useFakeTimers();
    const slow = async (bytes: Uint8Array) => {
      await new Promise((r) => setTimeout(r, 20));
      return append("+a")(bytes);
    };
    const both = Promise.all([applyDocumentEdit("d", slow), applyDocumentEdit("d", append("+b"))]);
    await vi.advanceTimersByTimeAsync(20);
    vi.useRealTimers();
    const results = await both;
    expect(results).toEqual([true, true]);
    expect(h.loads).toEqual(["%PDF+a", "%PDF+a+b"]);
    expect(annotations.isDirty("d")).toBe(true);
  });

  it("undo after deleting a page brings back the bytes and the items that were on it", async () => {
    const h = host("%PDF 3 pages");
    annotations.add("d", note(1));
    annotations.add("d", note(2));
    annotations.add("d", note(3));
    const deletePage2 = () => new TextEncoder().encode("%PDF 2 pages");
    await applyDocumentEdit("d", deletePage2, { pageMap: (p) => (p === 2 ? null : p > 2 ? p - 1 : p) });
    expect(annotations.list("d").map((i) => i.page)).toEqual([1, 2]);
    expect(await annotations.undo("d")).toBe(true);
    expect(annotations.list("d").map((i) => i.page)).toEqual([1, 2, 3]);
    expect(h.current()).toBe("%PDF 3 pages");
  });

  it("records nothing when the new bytes do not load, and says why", async () => {
    // A stand-in wrapper: anything the shared sniffer calls encrypted counts as locked.
    registerSecurityWrapper(async (bytes, _password, transform) => {
      if (isEncrypted(bytes)) throw new Error("ENCRYPTED");
      return transform(bytes);
    });
    host("%PDF", (text) => text.includes("broken"));
    expect(await applyDocumentEdit("d", append(" broken"))).toBe(false);
    expect(annotations.canUndo("d")).toBe(false);
    expect(annotations.isDirty("d")).toBe(false);
    expect(notify).toHaveBeenCalledWith("Could not change the comment: Invalid PDF structure.", "error");

    host("%PDF-1.7 /Encrypt 5 0 R");
    expect(await applyDocumentEdit("d", append("x"))).toBe(false);
    expect(notify).toHaveBeenLastCalledWith(
      "Could not change the comment: This PDF is protected against changes, so comments cannot be saved into it.",
      "error",
    );
  });
});
