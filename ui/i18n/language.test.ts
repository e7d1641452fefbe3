import { afterEach, describe, expect, it, vi as mock } from "vitest";
import { readStoredLanguage, type LanguageId } from "./language";

type Stored = Record<string, string>;

function memoryStorage(stored: Stored = {}, failWrites = false) {
  return {
    stored,
    getItem: (key: string) => stored[key] ?? null,
    setItem: mock.fn((key: string, value: string) => {
      if (failWrites) throw new Error("QuotaExceededError");
      stored[key] = value;
    }),
  };
}

/** A fresh language store, started against the given storage and a page root. */
async function startWith(storage: ReturnType<typeof memoryStorage>) {
  const root = { setAttribute: mock.fn() };
  mock.stubGlobal("localStorage", storage);
  mock.stubGlobal("document", { documentElement: root });
  mock.resetModules();
  const i18n = await import("./index");
  return { i18n, root };
}

afterEach(() => {
  mock.unstubAllGlobals();
});

describe("start-up language", () => {
  const throwing = {
    getItem(): string | null {
      throw new Error("SecurityError");
    },
  };
  const cases: [string, Pick<Storage, "getItem"> | undefined, LanguageId][] = [
    ["vi", { getItem: () => "vi" }, "vi"],
    ["VI", { getItem: () => "VI" }, "en"],
    ["fr", { getItem: () => "fr" }, "en"],
    ["nothing stored", { getItem: () => null }, "en"],
    ["a throwing storage", throwing, "en"],
    ["no storage", undefined, "en"],
  ];
  it.each(cases)("%s gives %s", (_name, storage, expected) => {
    expect(readStoredLanguage(storage)).toBe(expected);
  });

  it("starts from the stored value and marks the page root", async () => {
    const { i18n, root } = await startWith(memoryStorage({ "nivra-language": "vi" }));
    expect(i18n.getLanguage()).toBe("vi");
    expect(i18n.texts()).toBe(i18n.vi);
    expect(i18n.locale()).toBe("vi-VN");
    expect(root.setAttribute).toHaveBeenCalledWith("lang", "vi");
  });

  it("works without a page or storage", async () => {
    mock.stubGlobal("localStorage", undefined);
    mock.stubGlobal("document", undefined);
    mock.resetModules();
    const i18n = await import("./index");
    expect(i18n.getLanguage()).toBe("en");
    expect(i18n.texts()).toBe(i18n.en);
    expect(i18n.locale()).toBe("en-US");
  });
});

describe("setLanguage", () => {
  it("stores the choice, marks the root and notifies once; the same language again does nothing", async () => {
    const storage = memoryStorage();
    const { i18n, root } = await startWith(storage);
    const listener = mock.fn();
    i18n.subscribeLanguage(listener);

    i18n.setLanguage("vi");
    expect(storage.stored).toEqual({ "nivra-language": "vi" });
    expect(root.setAttribute).toHaveBeenLastCalledWith("lang", "vi");
    expect(listener).toHaveBeenCalledTimes(1);
    expect([i18n.getLanguage(), i18n.locale(), i18n.texts().status.ready]).toEqual(["vi", "vi-VN", "Sẵn sàng"]);

    i18n.setLanguage("vi");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(storage.setItem).toHaveBeenCalledTimes(1);

    i18n.setLanguage("en");
    expect(storage.stored).toEqual({ "nivra-language": "en" });
    expect([i18n.getLanguage(), i18n.locale(), i18n.texts().status.ready]).toEqual(["en", "en-US", "Ready"]);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("still switches and notifies when the storage refuses the write", async () => {
    const { i18n } = await startWith(memoryStorage({}, true));
    const listener = mock.fn();
    i18n.subscribeLanguage(listener);
    i18n.setLanguage("vi");
    expect(i18n.getLanguage()).toBe("vi");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("stops notifying after unsubscribe", async () => {
    const { i18n } = await startWith(memoryStorage());
    const listener = mock.fn();
    const unsubscribe = i18n.subscribeLanguage(listener);
    unsubscribe();
    i18n.setLanguage("vi");
    expect(listener).not.toHaveBeenCalled();
  });
});

describe("per-feature tables", () => {
  it("pick the table of the language current at the time of use", async () => {
    const { i18n } = await startWith(memoryStorage());
    const table = i18n.defineTexts({
      en: { back: "Back", onPage: (n: number) => `On page ${n}` },
      vi: { back: "Quay lại", onPage: (n) => `Ở trang ${n}` },
    });
    const before = table();
    i18n.setLanguage("vi");
    expect([table().back, table().onPage(4)]).toEqual(["Quay lại", "Ở trang 4"]);
    expect(before.back).toBe("Back");
  });
});
