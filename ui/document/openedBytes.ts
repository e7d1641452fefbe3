// The bytes a document was just opened from, handed once to the first reader of the whole file
// (the signature check), so that it need not ask the engine's worker for a copy: for a large file
// that copy arrives on the page's thread as one long block.
const opened = new WeakMap<object, Uint8Array>();

/** Called when a document opens; the opener no longer uses `bytes`. */
export function keepOpenedBytes(doc: object, bytes: Uint8Array): void {
  opened.set(doc, bytes);
}

/** The opened bytes, once; the taker owns them (and may transfer them to a worker). */
export function takeOpenedBytes(doc: object): Uint8Array | undefined {
  const bytes = opened.get(doc);
  opened.delete(doc);
  return bytes;
}
