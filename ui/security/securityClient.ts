// The page's side of the security handler. The byte work runs in a module worker so the page
// keeps drawing; only an edit's transform runs here, between the worker's decrypting and its
// encrypting again. Bytes cross by transfer: what the caller passes in is copied once (it keeps
// its own, the edit queue for undo), everything else is handed over.

import { endBusy, startBusy } from "../document/documentStore";
import { rawBytesEdit, type DocumentTransform } from "../document/documentSecurity";
import { isEncrypted } from "../document/pdf/isEncrypted";
import { securityExtras } from "../i18n";
import type { Progress, ProtectionStatus, SecurityOptions } from "./pdfSecurity";
import { SecurityError } from "./securityErrors";
import type { SecurityJob, SecurityReply, SecurityRequest, SecurityResults } from "./securityService";

interface Connection {
  send(request: SecurityRequest, transfer: ArrayBuffer[]): void;
}

interface Waiting {
  resolve(result: unknown): void;
  reject(error: unknown): void;
  progress?: Progress;
}

const waiting = new Map<number, Waiting>();
let lastId = 0;
let connection: Promise<Connection> | null = null;

function deliver(reply: SecurityReply): void {
  const job = waiting.get(reply.id);
  if (!job) return;
  if (reply.type === "progress") {
    job.progress?.(reply.fraction);
    return;
  }
  waiting.delete(reply.id);
  if (reply.type === "done") job.resolve(reply.result);
  else job.reject(reply.code ? new SecurityError(reply.code) : new Error(reply.message));
}

function failAll(error: Error): void {
  for (const job of waiting.values()) job.reject(error);
  waiting.clear();
}

function startWorker(): Connection {
  const worker = new Worker(new URL("./securityWorker.ts", import.meta.url), { type: "module", name: "security" });
  worker.onmessage = (event: MessageEvent<SecurityReply>) => deliver(event.data);
  const lost = () => {
    // A worker that failed to load or died takes its jobs and handles with it; the next job starts a new one.
    worker.terminate();
    connection = null;
    failAll(new Error("SECURITY_WORKER_FAILED"));
  };
  worker.onerror = lost;
  worker.onmessageerror = lost;
  return { send: (request, transfer) => worker.postMessage(request, transfer) };
}

async function sameThread(): Promise<Connection> {
  const { createSecurityService } = await import("./securityService");
  const service = createSecurityService((reply) => deliver(reply));
  return { send: (request) => void service.receive(request) };
}

function connect(): Promise<Connection> {
  connection ??= typeof Worker === "undefined" ? sameThread() : Promise.resolve(startWorker());
  return connection;
}

type Job<K extends SecurityJob["kind"]> = Extract<SecurityJob, { kind: K }>;

async function request<K extends SecurityJob["kind"]>(job: Job<K>, progress?: Progress): Promise<SecurityResults[K]> {
  const bytes = "bytes" in job ? job.bytes : undefined;
  const transfer = bytes && bytes.buffer instanceof ArrayBuffer ? [bytes.buffer] : [];
  const link = await connect();
  const id = ++lastId;
  return new Promise<SecurityResults[K]>((resolve, reject) => {
    waiting.set(id, { resolve: resolve as (result: unknown) => void, reject, progress });
    try {
      link.send({ id, job }, transfer);
    } catch (e) {
      waiting.delete(id);
      reject(e);
    }
  });
}

// Whole-document passes on the page go in steps of this size, letting it draw in between.
export const STEP = 2 << 20;
/** One turn of the event loop, so the page may draw; unlike a zero timeout it is never clamped to 4 ms. */
const letPageDraw = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

/** Bytes the worker may take: a copy, so the caller's own stay usable. */
async function copy(bytes: Uint8Array): Promise<Uint8Array> {
  const out = new Uint8Array(bytes.length);
  for (let at = 0; at < bytes.length; at += STEP) {
    if (at > 0) await letPageDraw();
    out.set(bytes.subarray(at, at + STEP), at);
  }
  return out;
}

/** Bytes that are ours to hand over whole: a view on part of a larger buffer is copied out first. */
const whole = async (bytes: Uint8Array): Promise<Uint8Array> =>
  bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer ? bytes : copy(bytes);

/** The shared sniffer over overlapping windows, so a large document does not hold the page. */
export async function looksEncrypted(bytes: Uint8Array): Promise<boolean> {
  for (let at = 0; at < bytes.length; at += STEP) {
    if (at > 0) await letPageDraw();
    // A marker starting in this window, with the byte after it, reaches at most eight bytes past it.
    if (isEncrypted(bytes.subarray(at, at + STEP + 9))) return true;
  }
  return false;
}

/** Maps a stage's progress into its share [from, to] of the whole job. */
const stage = (progress: Progress, from: number, to: number): Progress => (fraction) => progress(from + (to - from) * fraction);

const SHOW_BUSY_AFTER_MS = 300;
let busyJobs = 0;

/** Runs `work`, showing its progress as a busy text once it has taken longer than a glance. */
async function withBusyProgress<T>(work: (progress: Progress) => Promise<T>): Promise<T> {
  const key = `security:${++busyJobs}`;
  let fraction = 0;
  let shown = false;
  const show = () => startBusy(key, securityExtras().progress(Math.round(fraction * 100)));
  const timer = setTimeout(() => {
    shown = true;
    show();
  }, SHOW_BUSY_AFTER_MS);
  try {
    return await work((next) => {
      fraction = next;
      if (shown) show();
    });
  } finally {
    clearTimeout(timer);
    endBusy(key);
  }
}

/**
 * Decrypts in the worker, runs `transform` here on the plain bytes, and has the worker encrypt the
 * result again with the key it kept. Same results and error codes as the same-thread wrapper.
 */
export async function runTransformSecurely(bytes: Uint8Array, password: string | undefined, transform: DocumentTransform): Promise<Uint8Array> {
  // Raw-bytes edits handle encryption themselves; plain documents need no worker.
  if (transform.nivraRawBytesEdit || !(await looksEncrypted(bytes))) return transform(bytes);
  return withBusyProgress(async (progress) => {
    const opened = await request({ kind: "open", bytes: await copy(bytes), password: password ?? "" }, stage(progress, 0, 0.45));
    if (!opened) return transform(bytes);
    let result: Uint8Array;
    try {
      progress(0.5);
      result = await transform(opened.bytes);
    } catch (e) {
      void request({ kind: "free", handle: opened.handle }).catch(() => undefined);
      throw e;
    }
    return request({ kind: "seal", handle: opened.handle, bytes: await whole(result) }, stage(progress, 0.55, 1));
  });
}

/** The decrypted bytes, or the bytes themselves when not encrypted. */
export async function plainBytesForReading(bytes: Uint8Array, password: string | undefined): Promise<Uint8Array> {
  if (!(await looksEncrypted(bytes))) return bytes;
  return (await withBusyProgress(async (progress) => request({ kind: "plain", bytes: await copy(bytes), password: password ?? "" }, progress))) ?? bytes;
}

/** The protection status for the password dialog and the save flow. */
export async function inspectSecurity(bytes: Uint8Array, password = ""): Promise<ProtectionStatus> {
  return request({ kind: "inspect", bytes: await copy(bytes), password });
}

/** What saving should tell about protection it kept: RC4 is weak. */
export async function saveHint(bytes: Uint8Array, password: string | undefined): Promise<string | null> {
  if (!(await looksEncrypted(bytes))) return null;
  return (await inspectSecurity(bytes, password ?? "")).weak ? securityExtras().weakAtSave : null;
}

/** The raw-bytes transform that protects a document with AES-256 (for `applyDocumentEdit`). */
export function setSecurityEdit(options: SecurityOptions, currentPassword: string): DocumentTransform {
  return rawBytesEdit((bytes) => withBusyProgress(async (progress) => request({ kind: "protect", bytes: await copy(bytes), options, currentPassword }, progress)));
}

/** The raw-bytes transform that removes a document's protection (for `applyDocumentEdit`). */
export function removeSecurityEdit(password: string): DocumentTransform {
  return rawBytesEdit(async (bytes) => (await withBusyProgress(async (progress) => request({ kind: "unprotect", bytes: await copy(bytes), password }, progress))) ?? bytes);
}
