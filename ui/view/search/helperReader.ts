// A second engine worker that reads page texts beside the shared one while a search waits on many
// unread pages: on two cores the two workers read about twice as fast as one. It lives only as
// long as the search, since it keeps its own copy of the document.
import type { EngineDocument } from "../../document/pdfEngine";

export interface HelperReader {
  readonly doc: Promise<EngineDocument | null>;
  close(): void;
}

/** Opens `doc`'s bytes in a worker of its own; the promise gives null when that fails (a password, say). */
export function openHelperReader(doc: EngineDocument): HelperReader {
  let closed = false;
  let loaded: EngineDocument | null = null;
  let worker: { destroy(): void } | null = null;
  const opened = (async () => {
    try {
      const [{ pdfjs, engineOptions }, data] = await Promise.all([import("../../document/pdfEngine"), doc.getData()]);
      if (closed) return null;
      const own = new pdfjs.PDFWorker();
      worker = own;
      loaded = await pdfjs.getDocument({ ...engineOptions, data, worker: own }).promise;
      if (closed) {
        void loaded.loadingTask.destroy().catch(() => undefined);
        own.destroy();
        return null;
      }
      return loaded;
    } catch {
      worker?.destroy();
      return null;
    }
  })();
  return {
    doc: opened,
    close() {
      if (closed) return;
      closed = true;
      if (loaded) void loaded.loadingTask.destroy().catch(() => undefined);
      worker?.destroy();
    },
  };
}
