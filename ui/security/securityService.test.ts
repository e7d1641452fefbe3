// The worker protocol, driven through the worker's message handler: every request and reply
// crosses a structured clone with its transfer list, as between page and worker.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { infoOf, qpdf, qpdfCheck, requireTools, scratchDir, textOf, writeScratch } from "../testing/externalPdfTools";
import { corpusDir } from "../testing/corpus";
import { createSecurityService, type SecurityJob, type SecurityReply, type SecurityService } from "./securityService";

const SOURCE = `${corpusDir}/pdfbox-AcroFormsBasicFields.pdf`;

let dir = "";
let editable: Uint8Array;
let restricted: Uint8Array;

beforeAll(() => {
  requireTools("qpdf", "pdftotext", "pdfinfo");
  dir = scratchDir();
  const make = (name: string, args: string[]) => {
    const path = join(dir, name);
    qpdf(["--object-streams=generate", "--encrypt", ...args, "--", SOURCE, path]);
    return new Uint8Array(readFileSync(path));
  };
  editable = make("r4.pdf", ["u", "o", "128", "--use-aes=y"]);
  restricted = make("r6-restricted.pdf", ["u", "o", "256", "--modify=none", "--annotate=n"]);
});

interface Worker {
  readonly service: SecurityService;
  /** Sends one job as the page would, handing over `bytes`; resolves to every reply it got. */
  send(job: SecurityJob): Promise<SecurityReply[]>;
}

function startWorker(): Worker {
  let replies: SecurityReply[] = [];
  let lastId = 0;
  const service = createSecurityService((reply, transfer) => {
    // What the page receives: a clone, the listed buffers moved rather than copied.
    const sizes = transfer.map((b) => b.byteLength);
    replies.push(structuredClone(reply, { transfer }));
    expect(transfer.map((b) => b.byteLength)).toEqual(sizes.map(() => 0));
  });
  return {
    service,
    async send(job) {
      replies = [];
      const bytes = "bytes" in job ? job.bytes : undefined;
      const request = structuredClone({ id: ++lastId, job }, { transfer: bytes ? [bytes.buffer as ArrayBuffer] : [] });
      if (bytes) expect(bytes.byteLength).toBe(0);
      await service.receive(request);
      return replies;
    },
  };
}

const finalReply = (replies: SecurityReply[]) => replies.at(-1)!;

function resultOf(replies: SecurityReply[]): unknown {
  const last = finalReply(replies);
  if (last.type !== "done") throw new Error(`expected a result, got ${JSON.stringify(last)}`);
  return last.result;
}

/** An edit of plain bytes made by qpdf: its /Info replaced by one with a new title. */
function retitle(plain: Uint8Array, title: string): Uint8Array {
  const input = writeScratch(dir, "plain-in.pdf", plain);
  const info = /\/Info (\d+) (\d+) R/.exec(qpdf(["--show-object=trailer", input]).stdout)!;
  const update = { qpdf: [{ jsonversion: 2 }, { [`obj:${info[1]} ${info[2]} R`]: { value: { "/Title": `u:${title}` } } }] };
  const json = writeScratch(dir, "title.json", new TextEncoder().encode(JSON.stringify(update)));
  const output = join(dir, "plain-out.pdf");
  qpdf([input, output, `--update-from-json=${json}`]);
  return new Uint8Array(readFileSync(output));
}

describe("security worker protocol", { timeout: 120_000 }, () => {
  it("opens for an edit, encrypts the edited bytes with the kept key, and frees the handle", async () => {
    const worker = startWorker();
    const opening = await worker.send({ kind: "open", bytes: editable.slice(), password: "u" });
    const fractions = opening.filter((r) => r.type === "progress").map((r) => (r as { fraction: number }).fraction);
    expect(fractions.length).toBeGreaterThan(1);
    expect(fractions).toEqual([...fractions].sort((a, b) => a - b));
    expect(fractions.every((f) => f > 0 && f <= 1)).toBe(true);
    const { handle, bytes: plain } = resultOf(opening) as { handle: number; bytes: Uint8Array };
    expect(worker.service.openHandles).toBe(1);
    expect(textOf(writeScratch(dir, "plain.pdf", plain))).toBe(textOf(join(dir, "r4.pdf"), "u"));

    const sealed = resultOf(await worker.send({ kind: "seal", handle, bytes: retitle(plain, "Sealed") })) as Uint8Array;
    expect(worker.service.openHandles).toBe(0);
    const path = writeScratch(dir, "sealed.pdf", sealed);
    expect(qpdfCheck(path, "u").status).toBe(0);
    expect(infoOf(path, "u").Title).toBe("Sealed");
    expect(qpdf(["--password=u", "--show-encryption", path]).stdout).toMatch(/stream encryption method: AESv2/);

    // A handle serves one edit only.
    expect(finalReply(await worker.send({ kind: "seal", handle, bytes: plain.slice() }))).toMatchObject({ type: "failed", code: null, message: "UNKNOWN_HANDLE" });
  });

  it("frees the handle of an edit that failed on the page, and keeps none for plain documents", async () => {
    const worker = startWorker();
    const { handle } = resultOf(await worker.send({ kind: "open", bytes: editable.slice(), password: "o" })) as { handle: number };
    expect(worker.service.openHandles).toBe(1);
    expect(finalReply(await worker.send({ kind: "free", handle }))).toMatchObject({ type: "done", result: null });
    expect(worker.service.openHandles).toBe(0);

    const plain = new Uint8Array(readFileSync(SOURCE));
    expect(resultOf(await worker.send({ kind: "open", bytes: plain, password: "" }))).toBeNull();
    expect(resultOf(await worker.send({ kind: "plain", bytes: new Uint8Array(readFileSync(SOURCE)), password: "" }))).toBeNull();
    expect(worker.service.openHandles).toBe(0);
  });

  it.each([
    { name: "an edit with a wrong password", job: () => ({ kind: "open", bytes: editable.slice(), password: "nope" }), code: "ENCRYPTED" },
    { name: "an edit the permissions forbid", job: () => ({ kind: "open", bytes: restricted.slice(), password: "u" }), code: "ENCRYPTED" },
    { name: "reading with a wrong password", job: () => ({ kind: "plain", bytes: editable.slice(), password: "nope" }), code: "PASSWORD" },
    { name: "protecting without a password", job: () => ({ kind: "protect", bytes: editable.slice(), options: {}, currentPassword: "o" }), code: "NO_PASSWORD" },
    { name: "unprotecting as the user", job: () => ({ kind: "unprotect", bytes: restricted.slice(), password: "u" }), code: "OWNER_PASSWORD" },
    { name: "inspecting a broken file", job: () => ({ kind: "inspect", bytes: new TextEncoder().encode("%PDF-1.7 trailer << /Encrypt 1 0 R >>"), password: "" }), code: "DAMAGED" },
  ] as { name: string; job: () => SecurityJob; code: string }[])("$name fails with the code word $code and keeps no handle", async ({ job, code }) => {
    const worker = startWorker();
    const last = finalReply(await worker.send(job()));
    expect(last).toMatchObject({ type: "failed", code, message: code });
    expect(worker.service.openHandles).toBe(0);
  });

  it("inspects, protects and unprotects like the same-thread operations", async () => {
    const worker = startWorker();
    expect(resultOf(await worker.send({ kind: "inspect", bytes: restricted.slice(), password: "u" }))).toMatchObject({
      encrypted: true,
      method: "AES 256-bit",
      owner: false,
      permissions: { modify: false, annotate: false },
    });
    const reprotected = resultOf(await worker.send({ kind: "protect", bytes: restricted.slice(), options: { userPassword: "new" }, currentPassword: "o" })) as Uint8Array;
    const path = writeScratch(dir, "reprotected.pdf", reprotected);
    expect(qpdfCheck(path, "new").status).toBe(0);
    const removed = resultOf(await worker.send({ kind: "unprotect", bytes: reprotected, password: "new" })) as Uint8Array;
    expect(qpdf(["--show-encryption", writeScratch(dir, "removed.pdf", removed)]).stdout).toContain("File is not encrypted");
    expect(resultOf(await worker.send({ kind: "unprotect", bytes: removed, password: "" }))).toBeNull();
  });
});

describe("the page's side without a Worker", { timeout: 120_000 }, () => {
  let service: SecurityService | undefined;
  let client: typeof import("./securityClient");
  let SecurityError: typeof import("./securityErrors").SecurityError;
  let documentStore: typeof import("../document/documentStore").documentStore;
  let securityExtras: typeof import("../i18n").securityExtras;

  beforeAll(async () => {
    vi.doMock("./securityService", async (original) => {
      const real = await original<typeof import("./securityService")>();
      return { ...real, createSecurityService: (post: Parameters<typeof real.createSecurityService>[0]) => (service = real.createSecurityService(post)) };
    });
    vi.resetModules();
    client = await import("./securityClient");
    ({ SecurityError } = await import("./securityErrors"));
    ({ documentStore } = await import("../document/documentStore"));
    ({ securityExtras } = await import("../i18n"));
  });
  afterAll(() => {
    vi.doUnmock("./securityService");
  });

  it("runs edits through the same protocol: codes come back as SecurityErrors, the caller's bytes stay, failed edits free their handle", async () => {
    const bytes = editable.slice();
    const before = Buffer.from(bytes).toString("base64");

    const wrong = await client.runTransformSecurely(bytes, "nope", (b) => b).catch((e: unknown) => e);
    expect(wrong).toBeInstanceOf(SecurityError);
    expect(wrong).toMatchObject({ code: "ENCRYPTED", message: "ENCRYPTED" });

    const failure = new Error("writer failed");
    await expect(client.runTransformSecurely(bytes, "u", () => Promise.reject(failure))).rejects.toBe(failure);
    await vi.waitFor(() => expect(service!.openHandles).toBe(0));

    const edited = await client.runTransformSecurely(bytes, "u", (plain) => retitle(plain, "Through the client"));
    expect(Buffer.from(bytes).toString("base64")).toBe(before);
    const path = writeScratch(dir, "client.pdf", edited);
    expect(qpdfCheck(path, "u").status).toBe(0);
    expect(infoOf(path, "u").Title).toBe("Through the client");
    expect(service!.openHandles).toBe(0);
  });

  it("sniffs encryption in steps exactly as the shared sniffer does on the whole", async () => {
    const { isEncrypted } = await import("../document/pdf/isEncrypted");
    const step = client.STEP;
    const length = 2 * step + 100;
    // Markers across the step boundaries, and at the end with and without the byte that must follow.
    const cases: [number | null, string, boolean][] = [
      [null, "", false],
      [0, "/Encrypt 5", true],
      [step - 9, "/Encrypt 5", true],
      [step - 8, "/Encrypt\n", true],
      [step - 4, "/Encrypt7", true],
      [step - 1, "/Encrypt ", true],
      [2 * step - 3, "/Encrypt ", true],
      [length - 9, "/Encrypt ", true],
      [length - 8, "/Encrypt", false],
      [step - 4, "/Encrypted", false],
    ];
    for (const [at, marker, expected] of cases) {
      const bytes = new Uint8Array(length);
      if (at !== null) bytes.set(Buffer.from(marker), at);
      expect(isEncrypted(bytes)).toBe(expected);
      expect(await client.looksEncrypted(bytes)).toBe(expected);
    }
  });

  it("shows the progress of an edit that takes a while as a busy text, and takes it away at the end", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      let started!: () => void;
      const transformStarted = new Promise<void>((resolve) => (started = resolve));
      let finish!: () => void;
      const edit = client.runTransformSecurely(editable.slice(), "u", (plain) => {
        started();
        return new Promise<Uint8Array>((resolve) => (finish = () => resolve(plain)));
      });
      await transformStarted;
      expect(documentStore.get().busy).toEqual([]);
      vi.advanceTimersByTime(300);
      expect(documentStore.get().busy.map((b) => b.text)).toEqual([securityExtras().progress(50)]);
      finish();
      await edit;
      expect(documentStore.get().busy).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});
