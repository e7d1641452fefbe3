import { afterEach, describe, expect, it, vi } from "vitest";
import { registerEditHost } from "../../document/documentEdit";
import { annotations, resetAnnotationsForTests } from "../../document/annotationStore";
import { toastStore } from "../../document/toasts";
import { changeBookmarks } from "./bookmarksEdit";
import { registerSecurityWrapper } from "../../testing/securityWrapper";

afterEach(() => {
  registerEditHost(null);
  registerSecurityWrapper(null);
  resetAnnotationsForTests();
  toastStore.set([]);
});

describe("writing bookmarks into an open document", () => {
  it.each([
    ["ENCRYPTED", "Could not change the bookmarks: This PDF is protected against changes, so comments cannot be saved into it."],
    ["Invalid object ref", "Could not change the bookmarks: Invalid object ref"],
  ])("a refusal (%s) leaves the document as it was and says why", async (code, text) => {
    const replaceDocument = vi.fn(async () => undefined);
    registerEditHost({ documentBytes: async () => new Uint8Array([1]), password: () => undefined, replaceDocument });
    registerSecurityWrapper(async () => {
      throw new Error(code);
    });
    expect(await changeBookmarks("doc", [{ title: "A", pageNumber: 1 }])).toBe(false);
    expect(replaceDocument).not.toHaveBeenCalled();
    expect(annotations.canUndo("doc")).toBe(false);
    expect(toastStore.get().map((t) => [t.kind, t.text])).toEqual([["error", text]]);
  });
});
