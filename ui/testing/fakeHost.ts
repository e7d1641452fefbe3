// Test double of the desktop host: the injected object plus its IPC answers.
import { vi } from "vitest";
import type { NivraHost } from "../document/bridge";

export interface SentRequest {
  command: string;
  url: string;
  method: string;
  headers: Record<string, string>;
  body: Uint8Array;
  /** The body parsed as JSON when it was sent as JSON. */
  args?: unknown;
}

export type Answer = (request: SentRequest) => Response | Promise<Response>;

export const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

export const failure = (text: string, status = 400) =>
  new Response(text, { status, headers: { "Content-Type": "text/plain; charset=utf-8" } });

export const bytes = (data: Uint8Array<ArrayBuffer>) =>
  new Response(data, { headers: { "Content-Type": "application/octet-stream" } });

export class FakeHost implements NivraHost {
  readonly ipc = "ipc://localhost/";
  readonly version = "9.9.9";
  readonly sent: SentRequest[] = [];
  /** Host-side order of registrations and requests, to check what comes first. */
  readonly log: string[] = [];
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  private readonly answers = new Map<string, Answer>();

  answer(command: string, answer: Answer | Response): this {
    this.answers.set(command, typeof answer === "function" ? answer : () => answer.clone());
    return this;
  }

  on(event: string, fn: (payload: unknown) => void): () => void {
    this.log.push(`on ${event}`);
    const set = this.handlers.get(event) ?? new Set();
    set.add(fn);
    this.handlers.set(event, set);
    return () => void set.delete(fn);
  }

  emit(event: string, payload: unknown): void {
    for (const fn of [...(this.handlers.get(event) ?? [])]) fn(payload);
  }

  handlerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.sent.map((r) => r.command);
  }

  readonly fetch = vi.fn(async (url: string, init: RequestInit = {}): Promise<Response> => {
    const command = decodeURIComponent(url.slice(this.ipc.length));
    this.log.push(`fetch ${command}`);
    const request = new Request("http://fake/", { method: init.method, headers: init.headers, body: init.body });
    const body = new Uint8Array(await request.arrayBuffer());
    const headers = Object.fromEntries(request.headers.entries());
    const sent: SentRequest = { command, url, method: init.method ?? "GET", headers, body };
    if ((headers["content-type"] ?? "").startsWith("application/json")) {
      sent.args = JSON.parse(new TextDecoder().decode(body));
    }
    this.sent.push(sent);
    const answer = this.answers.get(command);
    return answer ? answer(sent) : json(null);
  });
}

/** Loads a fresh copy of the bridge, inside the given host or in a plain browser. */
export async function loadBridge(host?: FakeHost) {
  vi.resetModules();
  vi.stubGlobal("__NIVRA_HOST__", host);
  vi.stubGlobal("fetch", host ? host.fetch : vi.fn(() => Promise.reject(new Error("no network"))));
  return import("../document/bridge");
}

/** Lets pending promise chains settle. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
