import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, bytes, failure, json, loadBridge, settle } from "../testing/fakeHost";

type Bridge = Awaited<ReturnType<typeof loadBridge>>;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settings = { paperId: 9, orientation: 1, copies: 2, collate: true, duplex: 1, color: false } as const;

describe("JSON commands", () => {
  it.each<[string, (b: Bridge) => Promise<unknown>, string, unknown]>([
    ["takeOpenedFiles", (b) => b.takeOpenedFiles(), "take_opened_files", {}],
    ["readOpenedFile", (b) => b.readOpenedFile("/d/Tài liệu.pdf"), "read_opened_file", { path: "/d/Tài liệu.pdf" }],
    ["openSavedFile default", (b) => b.openSavedFile("/d/a.pdf"), "open_saved_file", { path: "/d/a.pdf", reveal: false }],
    ["openSavedFile reveal", (b) => b.openSavedFile("/d/a.pdf", true), "open_saved_file", { path: "/d/a.pdf", reveal: true }],
    ["listDir", (b) => b.listDir("/home"), "list_dir", { path: "/home" }],
    ["openExternal", (b) => b.openExternal("https://x.test/"), "open_external", { url: "https://x.test/" }],
    ["printerCaps", (b) => b.printerCaps("HP"), "printer_caps", { name: "HP" }],
    ["printerLayout", (b) => b.printerLayout("HP", settings), "printer_layout", { name: "HP", settings }],
    ["printBegin", (b) => b.printBegin("HP", "Hợp đồng", settings), "print_begin", { name: "HP", docName: "Hợp đồng", settings }],
    ["printEnd", (b) => b.printEnd(7, true), "print_end", { jobId: 7, cancel: true }],
    [
      "openFileDialog",
      (b) => b.openFileDialog({ multiple: true, title: "Mở", filters: [{ name: "PDF", extensions: ["pdf"] }] }),
      "plugin:dialog|open",
      { multiple: true, directory: false, title: "Mở", filters: [{ name: "PDF", extensions: ["pdf"] }] },
    ],
    [
      "askDialog",
      (b) => b.askDialog("Xoá?", { title: "T", kind: "warning", okLabel: "Có", cancelLabel: "Không" }),
      "plugin:dialog|ask",
      { message: "Xoá?", title: "T", kind: "warning", okLabel: "Có", cancelLabel: "Không" },
    ],
    ["setWindowTitle", (b) => b.setWindowTitle("a.pdf"), "plugin:window|set_title", { title: "a.pdf" }],
    ["setFullscreen", (b) => b.setFullscreen(true), "plugin:window|set_fullscreen", { value: true }],
    ["exitApp", (b) => b.exitApp(), "plugin:process|exit", { code: 0 }],
    ["destroyWindow", (b) => b.destroyWindow(), "plugin:window|destroy", {}],
  ])("%s", async (_, call, command, args) => {
    const host = new FakeHost().answer("read_opened_file", bytes(new Uint8Array(1)));
    await call(await loadBridge(host));
    expect(host.sent).toHaveLength(1);
    const [sent] = host.sent;
    expect(sent.url).toBe("ipc://localhost/" + encodeURIComponent(command));
    expect(sent.method).toBe("POST");
    expect(sent.headers["content-type"]).toBe("application/json");
    expect(sent.args).toEqual(args);
  });

  it("resolves with the JSON answer and rejects with the host's error text unchanged", async () => {
    const host = new FakeHost()
      .answer("list_printers", json([{ name: "HP", isDefault: true }]))
      .answer("list_dir", failure("Không tìm thấy đường dẫn", 400));
    const bridge = await loadBridge(host);
    expect(await bridge.listPrinters()).toEqual([{ name: "HP", isDefault: true }]);
    await expect(bridge.listDir("/nope")).rejects.toThrow(new Error("Không tìm thấy đường dẫn"));
  });

  it("hands read_opened_file bytes on as an ArrayBuffer", async () => {
    const host = new FakeHost().answer("read_opened_file", bytes(new Uint8Array([37, 80, 68, 70, 45])));
    const data = await (await loadBridge(host)).readOpenedFile("/a.pdf");
    expect(data).toBeInstanceOf(ArrayBuffer);
    expect(new TextDecoder().decode(data)).toBe("%PDF-");
  });

  it.each([
    [null, []],
    ["/a.pdf", ["/a.pdf"]],
    [["/a.pdf", "/b c.pdf"], ["/a.pdf", "/b c.pdf"]],
  ])("openFileDialog turns %j into a list", async (answer, paths) => {
    const host = new FakeHost().answer("plugin:dialog|open", json(answer));
    expect(await (await loadBridge(host)).openFileDialog()).toEqual(paths);
  });

  it.each([
    ["yes", "yes"],
    ["no", "no"],
    ["cancel", "cancel"],
    [null, "cancel"],
  ])("messageDialog answer %j reads %s", async (answer, expected) => {
    const host = new FakeHost().answer("plugin:dialog|message", json(answer));
    expect(await (await loadBridge(host)).messageDialog("Lưu?")).toBe(expected);
  });

  it("ignores title and full-screen failures", async () => {
    const host = new FakeHost()
      .answer("plugin:window|set_title", failure("boom"))
      .answer("plugin:window|set_fullscreen", failure("boom"));
    const bridge = await loadBridge(host);
    await expect(bridge.setWindowTitle("x")).resolves.toBeUndefined();
    await expect(bridge.setFullscreen(false)).resolves.toBeUndefined();
  });
});

describe("raw-body commands", () => {
  const path = "C:\\Tài liệu\\báo cáo (1).pdf";
  const encoded = "C%3A%5CT%C3%A0i%20li%E1%BB%87u%5Cb%C3%A1o%20c%C3%A1o%20%281%29.pdf";

  it.each<[string, (b: Bridge, body: Uint8Array) => Promise<unknown>, string, string]>([
    ["writeOpenedFile", (b, body) => b.writeOpenedFile(path, body), "write_opened_file", "x-file-path"],
    ["saveFile", (b, body) => b.saveFile(path, body), "save_file", "x-file-name"],
  ])("%s sends exactly the viewed bytes and the percent-encoded header", async (_, call, command, header) => {
    const host = new FakeHost();
    const whole = new Uint8Array([0, 1, 2, 3, 4, 5]);
    await call(await loadBridge(host), whole.subarray(1, 4));
    const [sent] = host.sent;
    expect(sent.url).toBe("ipc://localhost/" + command);
    expect(sent.method).toBe("POST");
    expect(sent.headers["content-type"]).toBe("application/octet-stream");
    expect(sent.headers[header]).toBe(encoded);
    expect([...sent.body]).toEqual([1, 2, 3]);
  });

  it.each([
    ["/home/lan/a.pdf", "/home/lan/a.pdf"],
    ["", null],
    [null, null],
  ])("saveFile answer %j resolves %j", async (answer, expected) => {
    const host = new FakeHost().answer("save_file", json(answer));
    expect(await (await loadBridge(host)).saveFile("a.pdf", new Uint8Array(1))).toBe(expected);
  });

  it("printPage sends the job, size and rounded destination as headers", async () => {
    const host = new FakeHost();
    const rgba = new Uint8Array(2 * 3 * 4).fill(255);
    await (await loadBridge(host)).printPage(4000000000, 2, 3, { x: 12.5, y: 7.49, w: 571.6, h: 0.5 }, rgba);
    const [sent] = host.sent;
    expect(sent.command).toBe("print_page");
    expect(sent.headers).toMatchObject({
      "content-type": "application/octet-stream",
      "x-job": "4000000000",
      "x-width": "2",
      "x-height": "3",
      "x-dest": "13,7,572,1",
    });
    expect(sent.body.length).toBe(24);
    expect(sent.headers["x-encoding"]).toBeUndefined();
    await (await loadBridge(host)).printPage(1, 2, 3, { x: 0, y: 0, w: 1, h: 1 }, new Uint8Array([0xff, 0xd8]), "jpeg");
    expect(host.sent[1].headers).toMatchObject({ "x-encoding": "jpeg", "x-width": "2", "x-height": "3" });
  });
});

describe("outside the host", () => {
  it("degrades without calling anything", async () => {
    const bridge = await loadBridge();
    expect(bridge.insideHost).toBe(false);
    expect(await bridge.takeOpenedFiles()).toEqual([]);
    expect(await bridge.appVersion()).toBe("dev");
    expect(await bridge.userName()).toBe("");
    await expect(bridge.exitApp()).resolves.toBeUndefined();
    await expect(bridge.setWindowTitle("x")).resolves.toBeUndefined();
    await expect(bridge.writeOpenedFile("/a.pdf", new Uint8Array(1))).rejects.toThrow(new Error("NO_FILE_ACCESS"));
    await expect(bridge.listPlaces()).rejects.toThrow(new Error("NO_HOST"));
    expect(bridge.listen("opened-file", () => undefined)).toBeTypeOf("function");
    expect(fetch).not.toHaveBeenCalled();
  });

  it("saves by downloading under the given name and releases the address after 5000 ms", async () => {
    vi.useFakeTimers();
    const link = { href: "", download: "", rel: "", click: vi.fn(), remove: vi.fn() };
    vi.stubGlobal("document", { createElement: () => link, body: { appendChild: vi.fn() } });
    const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:fake");
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const bridge = await loadBridge();

    expect(await bridge.saveFile("Bản sao.pdf", new Uint8Array([7, 8, 9]).subarray(1))).toBe("Bản sao.pdf");
    expect(link).toMatchObject({ href: "blob:fake", download: "Bản sao.pdf" });
    expect(link.click).toHaveBeenCalledOnce();
    const blob = created.mock.calls[0][0] as Blob;
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([8, 9]);

    vi.advanceTimersByTime(4999);
    expect(revoked).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoked).toHaveBeenCalledWith("blob:fake");
  });
});

describe("answers that never fail", () => {
  it.each([
    ["a list", json(["/a.pdf", "/b.pdf"]), ["/a.pdf", "/b.pdf"]],
    ["a failure", failure("lỗi", 400), []],
  ])("takeOpenedFiles after %s", async (_, answer, paths) => {
    const host = new FakeHost().answer("take_opened_files", answer);
    expect(await (await loadBridge(host)).takeOpenedFiles()).toEqual(paths);
  });

  it.each([
    ["a name", json("Nguyễn Văn An"), "Nguyễn Văn An"],
    ["a failure", failure("lỗi", 400), ""],
  ])("userName asks once and caches %s", async (_, answer, name) => {
    const host = new FakeHost().answer("user_name", answer);
    const bridge = await loadBridge(host);
    expect(await Promise.all([bridge.userName(), bridge.userName()])).toEqual([name, name]);
    expect(await bridge.userName()).toBe(name);
    expect(host.commands()).toEqual(["user_name"]);
  });
});

describe("events", () => {
  it("registers locally before announcing, announces once per event and withdraws with the last handler", async () => {
    const host = new FakeHost();
    const bridge = await loadBridge(host);
    const a = vi.fn();
    const b = vi.fn();
    const stopA = bridge.listen("opened-file", a);
    const stopB = bridge.listen("opened-file", b);
    const stopOther = bridge.listen("nivra://drag-drop", vi.fn());
    await settle();
    expect(host.log.slice(0, 2)).toEqual(["on opened-file", "fetch plugin:event|listen"]);
    expect(host.sent.map((r) => [r.command, r.args])).toEqual([
      ["plugin:event|listen", { event: "opened-file" }],
      ["plugin:event|listen", { event: "nivra://drag-drop" }],
    ]);

    host.emit("opened-file", "/a.pdf");
    expect(a).toHaveBeenCalledWith("/a.pdf");
    expect(b).toHaveBeenCalledWith("/a.pdf");

    stopA();
    stopA();
    host.emit("opened-file", "/b.pdf");
    await settle();
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
    expect(host.commands()).not.toContain("plugin:event|unlisten");

    stopB();
    await settle();
    expect(host.handlerCount("opened-file")).toBe(0);
    expect(host.sent.slice(2).map((r) => [r.command, r.args])).toEqual([
      ["plugin:event|unlisten", { event: "opened-file" }],
    ]);
    stopOther();
  });

  it("delivers opened-file paths and drag-drop records to the helpers", async () => {
    const host = new FakeHost();
    const bridge = await loadBridge(host);
    const paths: string[] = [];
    const drops: unknown[] = [];
    bridge.onOpenedFile((p) => paths.push(p));
    bridge.onDragDrop((e) => drops.push(e));
    const drop = { type: "drop", paths: ["/x.pdf"], position: { x: 1, y: 2 } };
    host.emit("opened-file", "/Tài liệu/a.pdf");
    host.emit("nivra://drag-drop", drop);
    expect(paths).toEqual(["/Tài liệu/a.pdf"]);
    expect(drops).toEqual([drop]);
  });
});

describe("close requested", () => {
  // Async handlers finish on a fake clock: the verdict is read once every timer has run.
  const later = () => new Promise<void>((resolve) => setTimeout(resolve, 5));

  it.each<[string, Array<(ev: { preventDefault(): void }) => void | Promise<void>>, boolean]>([
    ["no handler prevents", [() => undefined, async () => later()], true],
    ["a later async handler prevents", [() => undefined, async (ev) => { await later(); ev.preventDefault(); }], false],
    ["a handler throws", [() => { throw new Error("x"); }, () => undefined], false],
  ])("%s", async (_, handlers, destroyed) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = new FakeHost();
    const bridge = await loadBridge(host);
    handlers.forEach((h) => bridge.onCloseRequested(h));
    vi.useFakeTimers();
    host.emit("nivra://close-requested", null);
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    await settle();
    expect(host.commands().includes("plugin:window|destroy")).toBe(destroyed);
    expect(host.commands().filter((c) => c === "plugin:event|listen")).toHaveLength(1);
  });

  it("waits for async handlers before destroying and stops listening when the last one goes", async () => {
    const host = new FakeHost();
    const bridge = await loadBridge(host);
    let release = () => undefined as void;
    const stop = bridge.onCloseRequested(() => new Promise<void>((resolve) => (release = resolve)));
    host.emit("nivra://close-requested", null);
    host.emit("nivra://close-requested", null);
    await settle();
    expect(host.commands()).not.toContain("plugin:window|destroy");
    release();
    await settle();
    expect(host.commands().filter((c) => c === "plugin:window|destroy")).toHaveLength(1);

    stop();
    await settle();
    expect(host.commands()).toContain("plugin:event|unlisten");
    expect(host.handlerCount("nivra://close-requested")).toBe(0);
  });
});
