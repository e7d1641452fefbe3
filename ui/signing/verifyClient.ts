// The page's side of the verifier: bytes go to the worker by transfer and the results come back.
// Where there are no workers (unit tests) the same code runs on this thread.
import type { SignatureResult } from "./pdfVerify";
import type { VerifyReply, VerifyRequest } from "./verifyService";

type Send = (request: VerifyRequest) => Promise<VerifyReply>;

let send: Send | null = null;
let lastId = 0;

function startWorker(): Send {
  const worker = new Worker(new URL("./verifyWorker.ts", import.meta.url), { type: "module", name: "signatures" });
  const waiting = new Map<number, (reply: VerifyReply) => void>();
  worker.onmessage = (event: MessageEvent<VerifyReply>) => {
    waiting.get(event.data.id)?.(event.data);
    waiting.delete(event.data.id);
  };
  const lost = () => {
    // A worker that died fails its jobs; the next check starts another.
    worker.terminate();
    send = null;
    for (const [id, done] of waiting) done({ id, error: "SIGNATURE_WORKER_FAILED" });
    waiting.clear();
  };
  worker.onerror = lost;
  worker.onmessageerror = lost;
  return (request) =>
    new Promise((resolve) => {
      waiting.set(request.id, resolve);
      worker.postMessage(request, [request.bytes.buffer as ArrayBuffer]);
    });
}

function connect(): Send {
  if (send) return send;
  if (typeof Worker === "undefined") {
    send = async (request) => (await import("./verifyService")).answer(request);
  } else {
    send = startWorker();
  }
  return send;
}

/** Verifies bytes that the caller hands over (they are transferred, not copied). */
export async function verifyElsewhere(bytes: Uint8Array, force: boolean, now = Date.now()): Promise<SignatureResult[]> {
  const reply = await connect()({ id: ++lastId, bytes, now, force });
  if ("error" in reply) throw new Error(reply.error);
  return reply.results;
}
