// Serves the built page the way the host does: fixed CSP, no eval, same origin.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import type { AddressInfo } from "node:net";

export const hostCsp =
  "default-src 'self'; base-uri 'self'; connect-src 'self' ipc: blob: data:; font-src 'self' data:; " +
  "frame-src 'self' blob:; img-src 'self' blob: data:; object-src 'none'; " +
  "script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:";

const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".wasm": "application/wasm",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
};

/** One host answer: JSON, raw bytes (octet-stream) or, with a non-2xx status, error text. */
export type IpcAnswer =
  | { status?: number; json: unknown }
  | { bytes: Uint8Array }
  | { status: number; error: string };

/** Answers POST /ipc/<command>; anything else is a file from root. */
export type IpcHandler = (command: string, body: Buffer, req: IncomingMessage) => IpcAnswer | Promise<IpcAnswer>;

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

export async function serveStatic(root: string, ipc?: IpcHandler): Promise<StaticServer> {
  const server = createServer((req, res) => void handle(root, ipc, req, res));
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

async function handle(root: string, ipc: IpcHandler | undefined, req: IncomingMessage, res: ServerResponse) {
  res.setHeader("Content-Security-Policy", hostCsp);
  const pathname = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
  if (ipc && req.method === "POST" && pathname.startsWith("/ipc/")) {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const answer = await ipc(pathname.slice("/ipc/".length), Buffer.concat(chunks), req);
    if ("bytes" in answer) {
      res.writeHead(200, { "Content-Type": "application/octet-stream" }).end(answer.bytes);
    } else if ("error" in answer) {
      res.writeHead(answer.status, { "Content-Type": "text/plain; charset=utf-8" }).end(answer.error);
    } else {
      res.writeHead(answer.status ?? 200, { "Content-Type": "application/json" }).end(JSON.stringify(answer.json));
    }
    return;
  }
  if (pathname === "/favicon.ico") {
    // Chromium asks for it unprompted; the host's webview does not.
    res.writeHead(204).end();
    return;
  }
  const file = normalize(join(root, pathname === "/" ? "index.html" : pathname));
  if (!file.startsWith(normalize(root) + sep)) {
    res.writeHead(403).end();
    return;
  }
  try {
    const data = await readFile(file);
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    res.end(data);
  } catch {
    res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
  }
}
