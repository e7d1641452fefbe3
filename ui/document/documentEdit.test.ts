// Undo takes its turn in the document's queue: pressed while an edit runs, it can no longer land
// after that edit and put back the bytes the edit removed.
import { afterEach, beforeEach, expect, it } from "vitest";
import { annotations, registerDocumentReplacer, resetAnnotationsForTests } from "./annotationStore";
import { applyDocumentEdit, registerEditHost, undoDocumentEdit } from "./documentEdit";

const ID = "doc";
const bytes = (text: string) => new TextEncoder().encode(text);
const text = (b: Uint8Array) => new TextDecoder().decode(b);
let current: Uint8Array;

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

beforeEach(() => {
  resetAnnotationsForTests();
  current = bytes("original SECRET");
  registerEditHost({ documentBytes: async () => current, password: () => undefined, replaceDocument: async (_, b) => void (current = b) });
});
afterEach(() => {
  registerEditHost(null);
  registerDocumentReplacer(null);
});

it("an undo pressed while a redaction runs waits for it, so the redacted bytes never lose to older ones", async () => {
  annotations.add(ID, { id: "mark", page: 1, created: 0, kind: "redact", rects: [{ x1: 0, y1: 0, x2: 1, y2: 1 }], text: "SECRET" });
  await applyDocumentEdit(ID, async (b) => bytes(`${text(b)} +rotated`));
  // The undo's reload is slow: it would finish after the redaction's.
  const reload = gate();
  registerDocumentReplacer(async (_, b) => {
    await reload.opened;
    current = b;
  });
  const redacting = gate();
  const redaction = applyDocumentEdit(ID, async (b) => {
    await redacting.opened;
    return bytes(text(b).replace("SECRET", "██████"));
  }).then((ok) => {
    if (ok) annotations.dropSilently(ID, ["mark"]);
    return ok;
  });
  const undo = undoDocumentEdit(ID);
  redacting.open();
  expect(await redaction).toBe(true);
  reload.open();
  expect(await undo).toBe(true);
  // The undo took back the redaction itself: the old bytes came back only with their marks.
  const marks = annotations.list(ID).filter((i) => i.kind === "redact");
  expect(text(current).includes("SECRET")).toBe(marks.length > 0);
  expect(text(current)).toBe("original SECRET +rotated");
});
