// The shared check: one verification per engine document, the engine's signatures flag for what
// the byte scan cannot see, Validate again, and a failed check that is not kept.
import { describe, expect, it } from "vitest";
import { keepOpenedBytes } from "../document/openedBytes";
import type { EngineDocument } from "../document/pdfEngine";
import { makeIdentity, opensslCms, signedPdf } from "../testing/signedFixtures";
import { checkSignatures, wasSeenSigned } from "./signatureCheck";

function fakeDoc(bytes: Uint8Array, flag: boolean, failures = 0) {
  let reads = 0;
  const doc = {
    getData: async () => {
      reads++;
      if (reads <= failures) throw new Error("gone");
      return bytes.slice();
    },
    getMetadata: async () => ({ info: { IsSignaturesPresent: flag } }),
  };
  return { doc: doc as unknown as EngineDocument, reads: () => reads };
}

describe("signature check", () => {
  const hidden = signedPdf((data) => opensslCms(makeIdentity("rsa:2048", "Flag"), data), { rangeKey: "/Byte#52ange" }).bytes;

  it("verifies what the byte scan misses when the engine reports signatures", async () => {
    expect(await checkSignatures("no-flag", fakeDoc(hidden, false).doc)).toEqual([]);
    expect(wasSeenSigned("no-flag")).toBe(false);
    const results = await checkSignatures("flag", fakeDoc(hidden, true).doc);
    expect(results.map((r) => r.status)).toEqual(["valid"]);
    expect(wasSeenSigned("flag")).toBe(true);
  }, 60_000);

  it("shares one check per engine document until asked to check again", async () => {
    const { doc, reads } = fakeDoc(hidden, true);
    const first = checkSignatures("shared", doc);
    expect(checkSignatures("shared", doc)).toBe(first);
    await first;
    expect(reads()).toBe(1);
    await checkSignatures("shared", doc, true);
    expect(reads()).toBe(2);
  });

  it("drops a failed check so the next asker tries again", async () => {
    const { doc } = fakeDoc(hidden, true, 1);
    await expect(checkSignatures("failing", doc)).rejects.toThrow("gone");
    expect((await checkSignatures("failing", doc)).length).toBe(1);
  });

  it("verifies the bytes the document was opened from without asking the engine, once", async () => {
    const { doc, reads } = fakeDoc(hidden, true);
    keepOpenedBytes(doc, hidden.slice());
    expect((await checkSignatures("opened", doc)).map((r) => r.status)).toEqual(["valid"]);
    expect(reads()).toBe(0);
    // Validate again has no opened bytes left and asks the engine.
    expect((await checkSignatures("opened", doc, true)).map((r) => r.status)).toEqual(["valid"]);
    expect(reads()).toBe(1);
  });
});
