import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, bytes, failure, loadBridge, settle } from "../testing/fakeHost";

// A stand-in engine: documents are plain objects; "locked" bytes need the password "pw".
const destroyed: string[] = [];
vi.mock("./pdfEngine", () => ({
  warmEngine: () => undefined,
  loadEngineDocument: async (data: Uint8Array, password?: string) => {
    const text = new TextDecoder().decode(data);
    if (text.startsWith("locked") && password !== "pw") {
      throw Object.assign(new Error("No password given"), { name: "PasswordException" });
    }
    if (!text.startsWith("%PDF") && !text.startsWith("locked")) throw new Error("Invalid PDF structure.");
    const pages = Number(/pages=(\d+)/.exec(text)?.[1] ?? 3);
    return {
      numPages: pages,
      tag: text,
      annotationStorage: {},
      getPage: async () => ({ getViewport: () => ({ width: 612, height: 792 }) }),
      getOutline: async () => null,
      loadingTask: { destroy: async () => void destroyed.push(text) },
    };
  },
}));

afterEach(() => {
  vi.unstubAllGlobals();
  destroyed.length = 0;
});

const pdf = (text: string) => bytes(new TextEncoder().encode(text));

async function setup(files: Record<string, string>) {
  const host = new FakeHost().answer("read_opened_file", (req) => {
    const path = (req.args as { path: string }).path;
    return path in files ? pdf(files[path]) : failure("No such file or directory (os error 2)");
  });
  await loadBridge(host);
  // Loaded once up front: two files opening at once would otherwise import the engine side by side.
  await import("./pdfEngine");
  const documents = await import("./documents");
  const store = await import("./documentStore");
  const state = () => store.documentStore.get();
  const names = () => state().documents.map((d) => d.name);
  const active = () => store.activeDoc()?.name;
  return { host, documents, store, state, names, active };
}

describe("documents", () => {
  it("opens each path once, tells paths apart by case, and maps read failures", async () => {
    const files = { "/d/A.pdf": "%PDF a", "/d/b.pdf": "%PDF b", "/d/a.pdf": "%PDF other a" };
    const { documents, state, names, active } = await setup(files);
    await Promise.all([documents.openFromPath("/d/A.pdf"), documents.openFromPath("/d/A.pdf")]);
    await documents.openFromPath("/d/b.pdf");
    expect(names()).toEqual(["A.pdf", "b.pdf"]);
    await documents.openFromPath("/d/A.pdf");
    expect(active()).toBe("A.pdf");
    // Another file on a case-sensitive file system, not the same one again.
    await documents.openFromPath("/d/a.pdf");
    expect(names()).toEqual(["A.pdf", "b.pdf", "a.pdf"]);
    expect(state().documents.map((d) => d.id)).toEqual(["/d/A.pdf", "/d/b.pdf", "/d/a.pdf"]);

    await expect(documents.openFromPath("/d/gone.pdf")).rejects.toBeTruthy();
    expect(state().error).toBe("Could not find “gone.pdf”. The file may have been deleted or moved.");
  });

  it("reports a damaged file with the engine's reason", async () => {
    const { documents, state, names } = await setup({ "/bad.pdf": "garbage" });
    await documents.openFromPath("/bad.pdf");
    expect(names()).toEqual([]);
    expect(state().error).toBe("Could not open “bad.pdf”: Invalid PDF structure.");
    expect(state().busy).toEqual([]);
  });

  it("asks for a password until it is right, and a cancel opens nothing and says nothing", async () => {
    const { documents, state, names } = await setup({ "/s.pdf": "locked pages=2" });
    const answers = ["wrong", "also wrong", "pw"];
    const asked: boolean[] = [];
    documents.registerPasswordPrompt(async (_name, wrong) => {
      asked.push(wrong);
      return answers.shift() ?? null;
    });
    await documents.openFromPath("/s.pdf");
    expect(asked).toEqual([false, true, true]);
    expect(names()).toEqual(["s.pdf"]);
    expect(state().documents[0].password).toBe("pw");
    expect(documents.rememberedPasswordsOf("/s.pdf")).toEqual(["pw"]);

    // Closing the tab forgets its passwords.
    documents.closeDocument("/s.pdf");
    expect(documents.rememberedPasswordsOf("/s.pdf")).toEqual([]);
    documents.registerPasswordPrompt(async () => null);
    await documents.openFromPath("/s.pdf");
    expect(names()).toEqual([]);
    expect(state().error).toBeNull();
  });

  it("two protected files opened at once ask one after the other, both open, and neither path stays stuck", async () => {
    const files = { "/one.pdf": "locked one", "/two.pdf": "locked two", "/plain.pdf": "%PDF slow" };
    const { documents, state, names } = await setup(files);
    const open: { name: string; answer: (password: string | null) => void }[] = [];
    documents.registerPasswordPrompt((name) => new Promise((answer) => open.push({ name, answer })));
    const first = documents.openFromPath("/one.pdf");
    await vi.waitFor(() => expect(open.map((p) => p.name)).toEqual(["one.pdf"]));
    const second = documents.openFromPath("/two.pdf");
    // The second file waits its turn; its own busy text stays while the first one asks.
    await vi.waitFor(() => expect(state().busy.map((b) => b.text)).toEqual(["Opening two.pdf…"]));
    open[0].answer("pw");
    await first;
    await vi.waitFor(() => expect(open.map((p) => p.name)).toEqual(["one.pdf", "two.pdf"]));
    open[1].answer("pw");
    await second;
    expect(names()).toEqual(["one.pdf", "two.pdf"]);
    expect(state().busy).toEqual([]);

    documents.closeDocument("/one.pdf");
    documents.registerPasswordPrompt(async () => "pw");
    await documents.openFromPath("/one.pdf");
    expect(names()).toEqual(["two.pdf", "one.pdf"]);
  });

  it("a prompt clears only its own file's busy text", async () => {
    const { documents, state } = await setup({ "/locked.pdf": "locked", "/other.pdf": "%PDF other" });
    const store = await import("./documentStore");
    store.startBusy("elsewhere", "Searching for “cat”…");
    let answer!: (password: string | null) => void;
    documents.registerPasswordPrompt(() => new Promise((resolve) => (answer = resolve)));
    const opening = documents.openFromPath("/locked.pdf");
    await vi.waitFor(() => expect(answer).toBeDefined());
    expect(state().busy.map((b) => b.text)).toEqual(["Searching for “cat”…"]);
    answer(null);
    await opening;
    expect(state().busy.map((b) => b.key)).toEqual(["elsewhere"]);
    store.endBusy("elsewhere");
  });

  it("closing picks the tab that moved into place; reopening pops the most recent first", async () => {
    const files = { "/a.pdf": "%PDF", "/b.pdf": "%PDF", "/c.pdf": "%PDF" };
    const { documents, store, names, active } = await setup(files);
    for (const p of Object.keys(files)) await documents.openFromPath(p);
    store.documentStore.set((s) => ({ ...s, activeDocId: "/b.pdf" }));
    documents.closeDocument("/b.pdf");
    expect(active()).toBe("c.pdf");
    documents.closeDocument("/c.pdf");
    expect(active()).toBe("a.pdf");
    expect(destroyed).toHaveLength(2);

    documents.reopenLastClosed();
    await settle();
    expect(names()).toEqual(["a.pdf", "c.pdf"]);
    documents.reopenLastClosed();
    await settle();
    expect(names()).toEqual(["a.pdf", "c.pdf", "b.pdf"]);

    documents.cycleTab(1);
    expect(active()).toBe("a.pdf");
    documents.cycleTab(-1);
    expect(active()).toBe("b.pdf");
  });

  it("replaces bytes in place: same id, new location, clamped page, old engine destroyed once", async () => {
    const { documents, store, state } = await setup({ "/old.pdf": "%PDF pages=9" });
    await documents.openFromPath("/old.pdf");
    store.updateRecord("/old.pdf", (r) => ({ ...r, currentPage: 8 }));
    const nonce = state().documents[0].navNonce;
    await documents.replaceDocument("/old.pdf", new TextEncoder().encode("%PDF pages=4"), { path: "/new.pdf", name: "new.pdf" });
    const r = state().documents[0];
    expect(r).toMatchObject({ id: "/old.pdf", path: "/new.pdf", name: "new.pdf", pageCount: 4, currentPage: 4 });
    expect(r.navNonce).toBe(nonce + 1);
    expect(destroyed).toEqual(["%PDF pages=9"]);

    // A failure leaves the record and its engine document as they were.
    await expect(documents.replaceDocument("/old.pdf", new TextEncoder().encode("junk"))).rejects.toThrow();
    expect(state().documents[0]).toBe(r);
    expect(destroyed).toHaveLength(1);
  });

  it("files opened together keep the order they were asked for, whichever loads first", async () => {
    const { host, documents, names, active } = await setup({});
    const reads = new Map<string, (text: string) => void>();
    host.answer("read_opened_file", (req) => {
      const path = (req.args as { path: string }).path;
      return new Promise((resolve) => reads.set(path, (text) => resolve(pdf(text))));
    });
    documents.intakePaths(["/a.pdf", "/b.pdf", "/c.pdf"], () => undefined);
    await vi.waitFor(() => expect(reads.size).toBe(3));
    // The last one asked for loads first and keeps the focus as the others come in.
    for (const path of ["/c.pdf", "/a.pdf", "/b.pdf"]) {
      const before = names().length;
      reads.get(path)!("%PDF");
      await vi.waitFor(() => expect(names().length).toBe(before + 1));
      expect(active()).toBe("c.pdf");
    }
    expect(names()).toEqual(["a.pdf", "b.pdf", "c.pdf"]);

    // A file asked for afterwards goes last and is shown.
    reads.clear();
    const late = documents.openFromPath("/d.pdf");
    await vi.waitFor(() => expect(reads.size).toBe(1));
    reads.get("/d.pdf")!("%PDF");
    await late;
    expect(names()).toEqual(["a.pdf", "b.pdf", "c.pdf", "d.pdf"]);
    expect(active()).toBe("d.pdf");
  });

  it("takes only PDFs in and says so when there were none", async () => {
    const { documents, names } = await setup({ "/x.pdf": "%PDF" });
    const said: string[] = [];
    documents.intakePaths(["/notes.txt"], (t) => said.push(t));
    documents.intakePaths(["/notes.txt", "/x.pdf"], (t) => said.push(t));
    documents.intakePaths([], (t) => said.push(t));
    await settle();
    expect(said).toEqual(["Only PDF files can be opened"]);
    expect(names()).toEqual(["x.pdf"]);
  });
});
