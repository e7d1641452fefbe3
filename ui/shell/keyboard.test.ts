import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DocumentRecord } from "../document/documentRecord";

vi.mock("../document/documents", async (original) => ({ ...(await original<object>()), closeWithGuard: vi.fn(async () => undefined) }));
vi.mock("../document/saving", () => ({ saveDocument: vi.fn(async () => true) }));
vi.mock("../document/bridge", () => ({ setFullscreen: vi.fn(async () => undefined), messageDialog: vi.fn() }));

const { handleKey } = await import("./keyboard");
const { documentStore } = await import("../document/documentStore");
const { appState } = await import("../document/appState");
const { backstageStore } = await import("./backstage/backstageStore");
const { shortcutsStore } = await import("./shortcutsStore");
const { closeWithGuard } = await import("../document/documents");
const { saveDocument } = await import("../document/saving");

const key = (k: string, mods: Partial<KeyboardEvent> = {}, code = "") =>
  ({ key: k, code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, repeat: false, target: null, ...mods }) as KeyboardEvent;

const record = (over: Partial<DocumentRecord> = {}): DocumentRecord =>
  ({
    id: "/a.pdf",
    name: "a.pdf",
    pdfDoc: {} as never,
    pageCount: 20,
    currentPage: 5,
    navNonce: 1,
    scale: 1,
    zoomMode: "custom",
    rotation: 0,
    view: { layout: "continuous", coverPage: false, reverse: false, split: false, contentMode: "page" },
    pageSizes: [],
    bookmarks: [],
    history: { back: [], forward: [] },
    ...over,
  }) as DocumentRecord;

const doc = () => documentStore.get().documents[0];

beforeEach(() => {
  documentStore.set((s) => ({ ...s, documents: [record()], activeDocId: "/a.pdf", cursorMode: "select" }));
  appState.set((s) => ({ ...s, autoScroll: false, readMode: false, fullscreen: false, autoScrollSpeed: 3 }));
  backstageStore.set({ open: false, page: "recent" });
  shortcutsStore.set(false);
});

describe("keyboard map", () => {
  it("acts on the active document", () => {
    const cases: Array<[KeyboardEvent, (r: DocumentRecord) => unknown, unknown]> = [
      [key("=", { ctrlKey: true }, "Equal"), (r) => r.scale, 1.1],
      [key("-", { ctrlKey: true }, "Minus"), (r) => r.scale, 0.9],
      [key("2", { ctrlKey: true }, "Digit2"), (r) => r.zoomMode, "fitWidth"],
      [key("@", { ctrlKey: true, shiftKey: true }, "Digit2"), (r) => r.view.layout, "continuous"],
      [key("#", { ctrlKey: true, shiftKey: true }, "Digit3"), (r) => r.view.layout, "facing"],
      [key("+", { ctrlKey: true, shiftKey: true }, "Equal"), (r) => r.rotation, 90],
      [key("\\", { ctrlKey: true }, "Backslash"), (r) => r.view.split, true],
      [key("End"), (r) => r.currentPage, 20],
      [key("Home"), (r) => r.currentPage, 1],
    ];
    for (const [event, read, expected] of cases) {
      documentStore.set((s) => ({ ...s, documents: [record()] }));
      expect(handleKey(event), event.key).toBe(true);
      expect(read(doc()), `${event.key} ${event.code}`).toEqual(expected);
    }
  });

  it("Escape stops auto-scroll before it leaves read mode, then drops the tool", () => {
    appState.set((s) => ({ ...s, autoScroll: true, readMode: true }));
    documentStore.set((s) => ({ ...s, cursorMode: "snapshot" }));
    expect(handleKey(key("Escape"))).toBe(true);
    expect(appState.get()).toMatchObject({ autoScroll: false, readMode: true });
    expect(handleKey(key("Escape"))).toBe(true);
    expect(appState.get().readMode).toBe(false);
    expect(handleKey(key("Escape"))).toBe(true);
    expect(documentStore.get().cursorMode).toBe("select");
    expect(handleKey(key("Escape"))).toBe(false);
  });

  it("Up and Down change the auto-scroll speed while it runs; letters pick tools; fields keep their keys", () => {
    appState.set((s) => ({ ...s, autoScroll: true }));
    handleKey(key("ArrowUp"));
    expect(appState.get().autoScrollSpeed).toBe(4);
    handleKey(key("h"));
    expect(documentStore.get().cursorMode).toBe("hand");
    const input = { tagName: "INPUT", isContentEditable: false } as unknown as EventTarget;
    expect(handleKey(key("v", { target: input }))).toBe(false);
    expect(documentStore.get().cursorMode).toBe("hand");
    expect(handleKey(key("F5"))).toBe(true);
  });

  it("Shift-changed keys go by physical key: Ctrl+Shift+1 is single page, Ctrl+Shift+- rotates left", () => {
    expect(handleKey(key("!", { ctrlKey: true, shiftKey: true }, "Digit1"))).toBe(true);
    expect(doc().view.layout).toBe("single");
    expect(handleKey(key("_", { ctrlKey: true, shiftKey: true }, "Minus"))).toBe(true);
    expect(doc().rotation).toBe(270);
  });

  it("keys of an input method that is composing are left alone", () => {
    expect(handleKey(key("s", { isComposing: true }, "KeyS"))).toBe(false);
    expect(handleKey(key("Process", { keyCode: 229 } as Partial<KeyboardEvent>, "KeyS"))).toBe(false);
    expect(documentStore.get().cursorMode).toBe("select");
  });

  it("backstage pages by key; Escape closes the shortcuts dialog and the backstage before anything else", () => {
    expect(handleKey(key("d", { ctrlKey: true }, "KeyD"))).toBe(true);
    expect(backstageStore.get()).toEqual({ open: true, page: "info" });
    // Over the backstage the document's keys do nothing.
    expect(handleKey(key("h", {}, "KeyH"))).toBe(false);
    expect(handleKey(key("z", { ctrlKey: true }, "KeyZ"))).toBe(false);
    shortcutsStore.set(true);
    appState.set((s) => ({ ...s, readMode: true }));
    expect(handleKey(key("Escape"))).toBe(true);
    expect(backstageStore.get().open).toBe(false);
    expect(shortcutsStore.get()).toBe(false);
    expect(appState.get().readMode).toBe(true);

    expect(handleKey(key("Home", { altKey: true }))).toBe(true);
    expect(backstageStore.get()).toEqual({ open: true, page: "recent" });
    expect(handleKey(key("w", { ctrlKey: true }, "KeyW"))).toBe(true);
    expect(backstageStore.get().open).toBe(false);
    expect(closeWithGuard).toHaveBeenCalledWith("/a.pdf");

    documentStore.set((s) => ({ ...s, documents: [], activeDocId: null }));
    expect(handleKey(key("f", { altKey: true }, "KeyF"))).toBe(true);
    expect(backstageStore.get()).toEqual({ open: true, page: "recent" });
    backstageStore.set({ open: false, page: "recent" });
    expect(handleKey(key("d", { ctrlKey: true }, "KeyD"))).toBe(false);
    expect(handleKey(key("F1"))).toBe(true);
    expect(shortcutsStore.get()).toBe(true);
  });

  it("Space held in the select tool shows the hand; F4 toggles the sidebar flag", () => {
    expect(handleKey(key(" "))).toBe(true);
    expect(documentStore.get().cursorMode).toBe("hand");
    expect(handleKey(key(" ", { repeat: true }))).toBe(true);
    const open = documentStore.get().isSidebarOpen;
    expect(handleKey(key("F4"))).toBe(true);
    expect(documentStore.get().isSidebarOpen).toBe(!open);
  });

  it("Ctrl+S saves and Ctrl+Shift+S saves as, also from a text field; nothing without a document or under a dialog", () => {
    const input = { tagName: "INPUT", isContentEditable: false } as unknown as EventTarget;
    expect(handleKey(key("s", { ctrlKey: true, target: input }, "KeyS"))).toBe(true);
    expect(handleKey(key("S", { ctrlKey: true, shiftKey: true }, "KeyS"))).toBe(true);
    expect(vi.mocked(saveDocument).mock.calls).toEqual([
      [false, "/a.pdf"],
      [true, "/a.pdf"],
    ]);
    shortcutsStore.set(true);
    expect(handleKey(key("s", { ctrlKey: true }, "KeyS"))).toBe(false);
    shortcutsStore.set(false);
    documentStore.set((s) => ({ ...s, documents: [], activeDocId: null }));
    expect(handleKey(key("s", { ctrlKey: true }, "KeyS"))).toBe(false);
    expect(saveDocument).toHaveBeenCalledTimes(2);
  });
});
