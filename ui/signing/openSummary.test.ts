// The open summary's timing and repetition rules, on fake timers: one toast per document and
// text, none for a document left before its check ran.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DocumentRecord } from "../document/documentRecord";
import type { SignatureResult } from "./pdfVerify";

vi.mock("../document/toasts", () => ({ notify: vi.fn() }));
vi.mock("./signatureCheck", () => ({
  checkSignatures: vi.fn(async (id: string) => (id === "plain" ? [] : [{ status: id === "bad" ? "invalid" : "valid" } as SignatureResult])),
}));

const { documentStore } = await import("../document/documentStore");
const { notify } = await import("../document/toasts");
const { startOpenSummary } = await import("./openSummary");
// Loaded ahead, as they are in the app by the time a check ends; fake timers do not wait for a load.
await Promise.all([import("./signatureLines"), import("../i18n/signingTexts")]);

const record = (id: string) => ({ id, pdfDoc: { id } }) as unknown as DocumentRecord;
const docs = [record("good"), record("bad"), record("plain")];
const activate = (id: string | null) => documentStore.set((s) => ({ ...s, documents: docs, activeDocId: id }));

describe("open summary", () => {
  let stop: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    activate(null);
    stop = startOpenSummary();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    vi.mocked(notify).mockClear();
  });

  it("announces once per document after the first paint's head start, an invalid one as an error", async () => {
    activate("good");
    expect(notify).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1500);
    expect(notify).toHaveBeenCalledWith("Digitally signed document: the signature is valid. See Protect > Signatures.", "info");
    activate("bad");
    await vi.advanceTimersByTimeAsync(1500);
    activate("good");
    await vi.advanceTimersByTimeAsync(1500);
    expect(vi.mocked(notify).mock.calls.map((c) => c[1])).toEqual(["info", "error"]);
  });

  it("says nothing for a document without signatures or one left before its turn", async () => {
    activate("plain");
    await vi.advanceTimersByTimeAsync(1500);
    activate("bad");
    await vi.advanceTimersByTimeAsync(500);
    activate("plain");
    await vi.advanceTimersByTimeAsync(3000);
    expect(notify).not.toHaveBeenCalled();
  });
});
