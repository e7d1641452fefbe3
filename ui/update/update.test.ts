// The update offer, the notice's states and the timing of the automatic check, over a stand-in host.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateDownloadEvent, UpdateHandle } from "../document/bridge";
import {
  dismissNotice,
  installFromNotice,
  listenForOffers,
  announceUpdate,
  noticeStore,
  openDownloadPageFromNotice,
  scheduleAutomaticCheck,
} from "./updateActions";
import {
  afterProgress,
  buildUpdateOffer,
  noNotice,
  offered,
  percentOf,
  primaryAction,
  type NoticeState,
  type UpdateApi,
  type UpdateOffer,
} from "./updateOps";

const handle: UpdateHandle = { rid: 7, version: "1.2.0", currentVersion: "1.1.0", body: "  Fixes\n" };

interface FakeHost {
  calls: string[];
  installError: Error | null;
  result: UpdateHandle | null;
  api: UpdateApi;
}

/** A host that serves `chunks` for each download and fails installs while `installError` is set. */
function fakeHost(options: { chunks?: number[]; contentLength?: number | null; edition?: "installed" | "portable" | Error } = {}) {
  const chunks = options.chunks ?? [40, 60];
  const calls: string[] = [];
  const host: FakeHost = {
    calls,
    installError: null,
    result: handle,
    api: {
      check: async () => host.result,
      edition: async () => {
        if (options.edition instanceof Error) throw options.edition;
        return options.edition ?? "portable";
      },
      download: async (rid: number, onEvent: (e: UpdateDownloadEvent) => void) => {
        calls.push(`download ${rid}`);
        const total = chunks.reduce((a, b) => a + b, 0);
        onEvent({ event: "Started", data: { contentLength: options.contentLength === undefined ? total : options.contentLength } });
        for (const n of chunks) onEvent({ event: "Progress", data: { chunkLength: n } });
        onEvent({ event: "Finished", data: {} });
      },
      install: async (rid: number) => {
        calls.push(`install ${rid}`);
        if (host.installError) throw host.installError;
      },
      restart: async () => void calls.push("restart"),
      openReleasesPage: async () => void calls.push("releases page"),
    },
  };
  return host;
}

describe("percent and progress", () => {
  it("computes whole percents, unknown without a positive total", () => {
    const cases: [number, number | null, number | null][] = [
      [0, 200, 0],
      [199, 200, 99],
      [200, 200, 100],
      [300, 200, 100],
      [5, null, null],
      [5, 0, null],
      [5, -1, null],
    ];
    for (const [downloaded, total, percent] of cases) expect(percentOf({ downloaded, total })).toBe(percent);
  });

  it("changes the notice only when the whole percent changes, and installs at 100", () => {
    const at10: NoticeState = { kind: "downloading", percent: 10 };
    expect(afterProgress(at10, { downloaded: 109, total: 1000 })).toBe(at10);
    expect(afterProgress(at10, { downloaded: 110, total: 1000 })).toEqual({ kind: "downloading", percent: 11 });
    expect(afterProgress(at10, { downloaded: 1000, total: 1000 })).toEqual({ kind: "installing" });
    expect(afterProgress({ kind: "downloading", percent: null }, { downloaded: 5, total: null })).toEqual({
      kind: "downloading",
      percent: null,
    });
  });
});

describe("the offer", () => {
  it("is absent without a newer release", async () => {
    const host = fakeHost();
    host.result = null;
    expect(await buildUpdateOffer(host.api)).toBeNull();
  });

  it("lets only a portable copy replace itself; a package-managed one opens the releases page", async () => {
    const cases = [
      { edition: "portable" as const, primary: "install", page: false },
      { edition: "installed" as const, primary: "openDownloadPage", page: true },
      { edition: new Error("no path"), primary: "openDownloadPage", page: true },
    ];
    for (const c of cases) {
      const offer = (await buildUpdateOffer(fakeHost({ edition: c.edition }).api))!;
      expect(offer.version).toBe("1.2.0");
      expect(offer.notes).toBe("Fixes");
      expect(Boolean(offer.openDownloadPage)).toBe(c.page);
      expect(primaryAction(offered(offer))).toBe(c.primary);
    }
  });

  it("drops empty notes", async () => {
    const host = fakeHost();
    host.result = { ...handle, body: "  " };
    expect(await buildUpdateOffer(host.api)).not.toHaveProperty("notes");
  });

  it("downloads once, and afresh after a failed install so bad bytes are never reused", async () => {
    const host = fakeHost();
    const offer = (await buildUpdateOffer(host.api))!;
    const seen: unknown[] = [];
    host.installError = new Error("the package signature does not match");
    await expect(offer.install((p) => seen.push(p))).rejects.toThrow("signature");
    expect(seen).toEqual([
      { downloaded: 0, total: 100 },
      { downloaded: 40, total: 100 },
      { downloaded: 100, total: 100 },
      { downloaded: 100, total: 100 },
    ]);
    host.installError = null;
    await offer.install(() => undefined);
    expect(host.calls).toEqual(["download 7", "install 7", "download 7", "install 7", "restart"]);
  });
});

describe("the notice", () => {
  let host: FakeHost;
  let stop: () => void;

  beforeEach(() => {
    vi.stubGlobal("window", new EventTarget());
    noticeStore.set(noNotice);
    stop = listenForOffers();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function offer(options?: Parameters<typeof fakeHost>[0]): Promise<UpdateOffer> {
    host = fakeHost(options);
    return (await buildUpdateOffer(host.api))!;
  }

  it("checks 5 s after start and shows what it found; a failure is only logged", async () => {
    vi.useFakeTimers();
    host = fakeHost();
    scheduleAutomaticCheck(host.api, true);
    await vi.advanceTimersByTimeAsync(4999);
    expect(noticeStore.get().offer).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(noticeStore.get().offer?.version).toBe("1.2.0");

    noticeStore.set(noNotice);
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failing = { ...host.api, check: () => Promise.reject(new Error("offline")) };
    scheduleAutomaticCheck(failing, true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(noticeStore.get().offer).toBeNull();
    expect(log).toHaveBeenCalledWith("Nivra PDF Reader: update check failed", expect.any(Error));

    scheduleAutomaticCheck(host.api, false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(noticeStore.get().offer).toBeNull();
  });

  it("shows an announced offer again after Later", async () => {
    const first = await offer();
    announceUpdate(first);
    dismissNotice();
    expect(noticeStore.get().dismissed).toBe(true);
    const second = await offer();
    announceUpdate(second);
    expect(noticeStore.get()).toEqual({ offer: second, state: { kind: "offered" }, dismissed: false });
  });

  it("walks through downloading and installing, and fails with the host's message", async () => {
    announceUpdate(await offer({ chunks: [10, 10, 80] }));
    const states: NoticeState[] = [];
    const unsubscribe = noticeStore.subscribe(() => states.push(noticeStore.get().state));
    await installFromNotice();
    expect(states).toEqual([
      { kind: "downloading", percent: null },
      { kind: "downloading", percent: 0 },
      { kind: "downloading", percent: 10 },
      { kind: "downloading", percent: 20 },
      { kind: "installing" },
    ]);
    expect(host.calls).toEqual(["download 7", "install 7", "restart"]);

    states.length = 0;
    announceUpdate(await offer({ contentLength: null }));
    host.installError = new Error("the update is larger than 536870912 bytes");
    await installFromNotice();
    expect(states.at(-1)).toEqual({ kind: "failed", message: "the update is larger than 536870912 bytes" });
    expect(states.filter((s) => s.kind === "downloading")).toEqual([{ kind: "downloading", percent: null }]);
    expect(primaryAction(noticeStore.get())).toBe("retry");
    unsubscribe();
  });

  it("opens the releases page and goes away, or says why not", async () => {
    announceUpdate(await offer({ edition: "installed" }));
    await openDownloadPageFromNotice();
    expect(host.calls).toEqual(["releases page"]);
    expect(noticeStore.get().dismissed).toBe(true);

    const failing = await offer({ edition: "installed" });
    announceUpdate({ ...failing, openDownloadPage: () => Promise.reject(new Error("Không mở được")) });
    await openDownloadPageFromNotice();
    expect(noticeStore.get().state).toEqual({ kind: "failed", message: "Không mở được" });
  });
});
