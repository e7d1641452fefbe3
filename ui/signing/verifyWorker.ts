// The verifier's own worker: the digests of a large file and the scans over it run here, so the
// page keeps drawing while a 100 MB file is checked.
import { answer, type VerifyRequest } from "./verifyService";

interface WorkerScope {
  onmessage: ((event: MessageEvent<VerifyRequest>) => void) | null;
  postMessage(message: unknown): void;
}

const scope = globalThis as unknown as WorkerScope;
scope.onmessage = (event) => void answer(event.data).then((reply) => scope.postMessage(reply));
