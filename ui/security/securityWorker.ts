// The security worker: a module worker from the app's own origin, running the byte work of the
// security handler off the page's thread.
import { createSecurityService, type SecurityRequest } from "./securityService";

interface WorkerScope {
  onmessage: ((event: MessageEvent<SecurityRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = globalThis as unknown as WorkerScope;
const service = createSecurityService((reply, transfer) => scope.postMessage(reply, transfer));
scope.onmessage = (event) => void service.receive(event.data);
