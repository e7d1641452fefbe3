// The security wrapper in the page: decrypt and re-encrypt of one document through
// runTransformSecurely, on the page's thread (as before the worker) or through the worker, while a
// 4 ms interval measures the longest time the page could not run anything else.
import { runTransformSecurely as onPageThread } from "../../../ui/security/pdfSecurity";
import { runTransformSecurely as throughWorker } from "../../../ui/security/securityClient";

export type Mode = "page" | "worker" | "idle";

export interface Sample {
  readonly ms: number;
  /** The longest gap between interval ticks while the work ran. */
  readonly longestBlockMs: number;
  readonly bytes: number;
}

const nextTick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function measure(run: () => Promise<Uint8Array>): Promise<{ ms: number; longestBlockMs: number; result: Uint8Array }> {
  let last = performance.now();
  let longest = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 4);
  // Let the interval run before the work starts, and tick once after it ends: that tick closes the last gap.
  await new Promise((resolve) => setTimeout(resolve, 50));
  longest = 0;
  last = performance.now();
  const start = performance.now();
  const result = await run();
  const ms = performance.now() - start;
  await new Promise((resolve) => setTimeout(resolve, 20));
  clearInterval(ticker);
  return { ms, longestBlockMs: longest, result };
}

async function documentBytes(): Promise<Uint8Array> {
  return new Uint8Array(await (await fetch("/document.pdf")).arrayBuffer());
}

declare global {
  interface Window {
    nivraSecurityBench(mode: Mode, password: string, upload: boolean): Promise<Sample>;
  }
}

window.nivraSecurityBench = async (mode, password, upload) => {
  const bytes = await documentBytes();
  await nextTick();
  // Idle: the page doing nothing for a while, to tell the machine's own scheduling delays from blocks.
  const idle = () => new Promise<Uint8Array>((resolve) => setTimeout(() => resolve(bytes), 3000));
  const wrapper = mode === "page" ? onPageThread : throughWorker;
  // The transform changes nothing: the figure is the decrypting and encrypting around it.
  const { ms, longestBlockMs, result } = await measure(() => (mode === "idle" ? idle() : wrapper(bytes, password, (plain) => plain)));
  if (upload) await fetch(`/result/${mode}`, { method: "POST", body: result as Uint8Array<ArrayBuffer> });
  return { ms, longestBlockMs, bytes: result.length };
};
