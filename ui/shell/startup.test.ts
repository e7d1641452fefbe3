import { afterEach, expect, it, vi } from "vitest";
import { FakeHost, json, loadBridge, settle } from "../testing/fakeHost";

afterEach(() => {
  vi.unstubAllGlobals();
  delete globalThis.__nivra;
  delete globalThis.__nivraOpenedPaths;
});

it("collects hand-off, opened-file and dropped paths into a replaced list the page exposes", async () => {
  const host = new FakeHost().answer("take_opened_files", json(["/a.pdf"]));
  await loadBridge(host);
  vi.stubGlobal("__nivraAutomation", true);
  const { startShell } = await import("./startup");
  const { readOpenedPaths } = await import("../document/openedPaths");

  const stop = startShell();
  await settle();
  const first = globalThis.__nivraOpenedPaths;
  expect(first).toEqual(["/a.pdf"]);

  host.emit("opened-file", "/Tài liệu/<b>b</b>.pdf");
  host.emit("nivra://drag-drop", { type: "enter", paths: ["/ignored.pdf"], position: { x: 0, y: 0 } });
  host.emit("nivra://drag-drop", { type: "drop", paths: ["/c.pdf", "/d.pdf"], position: { x: 5, y: 5 } });
  expect(globalThis.__nivraOpenedPaths).toEqual(["/a.pdf", "/Tài liệu/<b>b</b>.pdf", "/c.pdf", "/d.pdf"]);
  expect(globalThis.__nivraOpenedPaths).toBe(readOpenedPaths());
  expect(first).toEqual(["/a.pdf"]);

  expect(host.sent.find((r) => r.command === "plugin:window|set_title")?.args).toEqual({ title: "Nivra PDF Reader" });
  const announced = host.sent.filter((r) => r.command === "plugin:event|listen").map((r) => r.args);
  expect(announced).toEqual([{ event: "opened-file" }, { event: "nivra://drag-drop" }, { event: "nivra://close-requested" }]);

  host.emit("nivra://close-requested", null);
  await settle();
  expect(host.commands()).toContain("plugin:window|destroy");
  stop();
});

it("asks nothing of a plain browser", async () => {
  await loadBridge();
  vi.stubGlobal("__nivraAutomation", true);
  const { startShell } = await import("./startup");
  startShell();
  await settle();
  expect(globalThis.__nivraOpenedPaths).toEqual([]);
  expect(fetch).not.toHaveBeenCalled();
});

it("opens no door into the app unless it runs under automation", async () => {
  const host = new FakeHost().answer("take_opened_files", json(["/a.pdf"]));
  await loadBridge(host);
  const { startShell } = await import("./startup");
  const stop = startShell();
  await settle();
  expect([globalThis.__nivra, globalThis.__nivraOpenedPaths]).toEqual([undefined, undefined]);
  stop();
});
