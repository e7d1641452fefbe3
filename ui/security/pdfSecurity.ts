// The operations of the security handler: recognising, opening, inspecting,
// protecting and unprotecting documents, and running byte edits on encrypted
// documents. They run in the security worker (securityService.ts); tests and
// the benchmark call them directly.

import { loadDocument, readCrossReference, type CrossReference, type LoadedDocument } from "../document/pdf/pdfFile";
import { PdfDict, PdfRef, PdfStream, PdfString, isName, type IndirectObject, type PdfValue } from "../document/pdf/pdfObjects";
import { readIndirectObject } from "../document/pdf/pdfSyntax";
import { writeDocument } from "../document/pdf/pdfWriter";
import { randomBytes } from "./ciphers";
import { isEncrypted } from "../document/pdf/isEncrypted";
import { rawBytesEdit, type DocumentTransform } from "../document/documentSecurity";
import { SecurityError, isSecurityError } from "./securityErrors";
import {
  ALL_PERMISSIONS,
  allGranted,
  authenticate,
  createFreshSecurity,
  embeddedFileStreams,
  permissionsFromP,
  permsMatch,
  readSecurityParameters,
  transformObject,
  type CipherContext,
  type Permissions,
  type SecurityParameters,
} from "./securityHandler";

export { SecurityError, type SecurityErrorCode } from "./securityErrors";
export { isEncrypted, rawBytesEdit, type DocumentTransform };
export { ALL_PERMISSIONS, permissionsFromP, permissionsToP, type CipherContext, type Permissions } from "./securityHandler";

export interface DecryptionResult {
  readonly bytes: Uint8Array;
  readonly context: CipherContext;
  /** The original encryption dictionary, references resolved. */
  readonly encryptDict: PdfDict;
  /** The original /ID array, or null when the file had none. */
  readonly id: readonly PdfValue[] | null;
  /** The password given was the owner password. */
  readonly owner: boolean;
  /** False when /Perms contradicts /P (revisions 5 and 6): the permissions were tampered with. */
  readonly permissionsTrusted: boolean;
}

export interface ProtectionStatus {
  readonly encrypted: boolean;
  /** "AES 256-bit", "AES 128-bit", "RC4 40-bit", ...; empty when not encrypted. */
  readonly method: string;
  /** The given password is the owner password, or every permission is granted (and trusted). */
  readonly owner: boolean;
  /** The given password itself is the owner password. */
  readonly ownerPasswordUsed: boolean;
  /** The empty password opens the document. */
  readonly openWithoutPassword: boolean;
  readonly permissions: Permissions;
  /** False when /Perms does not confirm /P: show a warning, and grant nothing on the strength of P. */
  readonly permissionsTrusted: boolean;
  /** RC4 protection: saving should offer AES-256 instead. */
  readonly weak: boolean;
  /** The revision /R, or 0 when not encrypted. */
  readonly revision: number;
}

/** Called with the share of an operation done so far, from 0 to 1. */
export type Progress = (fraction: number) => void;

/** Reports `from`..`to` over `count` steps, about fifty times in all. */
function steps(progress: Progress | undefined, from: number, to: number, count: number): (done: number) => void {
  if (!progress) return () => undefined;
  const every = Math.max(1, Math.floor(count / 50));
  return (done) => {
    if (done % every === 0) progress(from + ((to - from) * done) / Math.max(1, count));
  };
}

export interface SecurityOptions {
  readonly userPassword?: string;
  readonly ownerPassword?: string;
  readonly permissions?: Permissions;
}

// ---------------------------------------------------------------------------

interface EncryptionInfo {
  readonly xref: CrossReference;
  readonly encryptNum: number | undefined;
  readonly encryptDict: PdfDict;
  readonly id: readonly PdfValue[] | null;
  readonly params: SecurityParameters;
}

function readCrossReferenceOrFail(bytes: Uint8Array): CrossReference {
  try {
    return readCrossReference(bytes);
  } catch {
    throw new SecurityError("DAMAGED");
  }
}

/** Reads a value straight from the file, without decryption; references inside resolved. */
function readRaw(bytes: Uint8Array, xref: CrossReference, value: PdfValue | undefined, depth = 0): PdfValue | undefined {
  if (depth > 16) return undefined;
  if (value instanceof PdfRef) {
    const entry = xref.entries.get(value.num);
    if (entry?.type !== 1) return undefined;
    try {
      const raw = readIndirectObject(bytes, entry.offset);
      if (raw.num !== value.num || raw.value instanceof PdfStream) return undefined;
      return readRaw(bytes, xref, raw.value, depth + 1);
    } catch {
      return undefined;
    }
  }
  if (Array.isArray(value)) return value.map((v) => readRaw(bytes, xref, v, depth + 1) ?? null);
  if (value instanceof PdfDict) {
    const entries = new Map<string, PdfValue>();
    for (const [k, v] of value.entries) entries.set(k, readRaw(bytes, xref, v, depth + 1) ?? null);
    return new PdfDict(entries);
  }
  return value;
}

/** The encryption of a file, or undefined when it is not encrypted. */
function readEncryption(bytes: Uint8Array): EncryptionInfo | undefined {
  if (!isEncrypted(bytes)) return undefined;
  const xref = readCrossReferenceOrFail(bytes);
  const encryptValue = xref.trailer.get("Encrypt");
  const encryptDict = readRaw(bytes, xref, encryptValue);
  if (!(encryptDict instanceof PdfDict)) return undefined;
  const idValue = readRaw(bytes, xref, xref.trailer.get("ID"));
  const id = Array.isArray(idValue) ? idValue : null;
  const id0 = id && id[0] instanceof PdfString ? id[0].bytes : new Uint8Array(0);
  const params = readSecurityParameters(encryptDict, id0);
  const encryptNum = encryptValue instanceof PdfRef ? encryptValue.num : undefined;
  return { xref, encryptNum, encryptDict, id, params };
}

function isObjectStream(object: IndirectObject): boolean {
  return object.value instanceof PdfStream && isName(object.value.dict.get("Type"), "ObjStm");
}

function withoutLinearization(objects: ReadonlyMap<number, IndirectObject>): IndirectObject[] {
  // The rewritten file is not linearized; a stale parameter dictionary would claim it is.
  return [...objects.values()].filter((o) => !(o.value instanceof PdfDict && o.value.has("Linearized")));
}

function grantsAll(params: SecurityParameters, trusted: boolean): boolean {
  return trusted && allGranted(permissionsFromP(params.P));
}

function decryptWith(bytes: Uint8Array, info: EncryptionInfo, password: string, progress?: Progress): DecryptionResult {
  const auth = authenticate(info.params, password);
  if (!auth) throw new SecurityError("PASSWORD");
  const context: CipherContext = { params: info.params, fileKey: auth.fileKey };
  // Object streams are decrypted as they are read, before their members are parsed;
  // everything else afterwards, once the attachment streams are known.
  const doc = loadDocument(bytes, info.xref, {
    transform: (object) => (isObjectStream(object) ? transformObject(context, object, "decrypt") : object),
    skip: info.encryptNum === undefined ? undefined : new Set([info.encryptNum]),
  });
  if (!(doc.trailer.get("Root") instanceof PdfRef)) throw new SecurityError("DAMAGED");
  const attachments = embeddedFileStreams(doc.objects.values());
  const live = withoutLinearization(doc.objects);
  const step = steps(progress, 0.3, 0.8, live.length);
  const objects = live.map((object, i) => {
    step(i);
    // Members of object streams were decrypted with their stream: never twice.
    return doc.compressed.has(object.num) ? object : transformObject(context, object, "decrypt", attachments.has(object.num));
  });
  const plain = writeDocument({
    version: doc.version,
    trailer: doc.trailer.with("Encrypt", undefined).with("ID", info.id ? [...info.id] : undefined),
    objects,
  });
  return {
    bytes: plain,
    context,
    encryptDict: info.encryptDict,
    id: info.id,
    owner: auth.owner,
    permissionsTrusted: permsMatch(context),
  };
}

function loadPlain(bytes: Uint8Array): LoadedDocument {
  const doc = loadDocument(bytes, readCrossReferenceOrFail(bytes));
  if (!(doc.trailer.get("Root") instanceof PdfRef)) throw new SecurityError("DAMAGED");
  return doc;
}

const MIN_VERSION_FOR_REVISION: Record<number, string> = { 2: "1.1", 3: "1.4", 4: "1.6", 5: "1.7", 6: "1.7" };

/**
 * The /ID to write: the original one. Revisions 2 to 4 key the file with its first element, so a
 * file that had none keeps an empty one, whatever the edit wrote; fresh security keeps or makes one.
 */
function fileIdFor(context: CipherContext, id: readonly PdfValue[] | null, written: PdfValue | undefined): PdfValue[] {
  if (id) return [...id];
  if (context.params.R <= 4) {
    const first = new PdfString(context.params.id0, true);
    return [first, first];
  }
  if (Array.isArray(written) && written[0] instanceof PdfString) return written;
  const fresh = new PdfString(randomBytes(16), true);
  return [fresh, fresh];
}

/** Encrypts every object of a plain document with `context` and attaches `encryptDict`. */
function encryptDocument(doc: LoadedDocument, context: CipherContext, encryptDict: PdfDict, id: readonly PdfValue[] | null, progress?: Progress): Uint8Array {
  const objects = new Map(doc.objects);
  let trailer = doc.trailer;
  let nextNum = Math.max(0, ...objects.keys()) + 1;
  const info = trailer.get("Info");
  if (info instanceof PdfDict) {
    // A direct /Info has no object number to key its strings with.
    const num = nextNum++;
    objects.set(num, { num, gen: 0, value: info });
    trailer = trailer.with("Info", new PdfRef(num, 0));
  }
  const attachments = embeddedFileStreams(objects.values());
  const live = withoutLinearization(objects);
  const step = steps(progress, 0.3, 0.8, live.length);
  const encrypted = live.map((object, i) => {
    step(i);
    return transformObject(context, object, "encrypt", attachments.has(object.num));
  });
  const encryptNum = nextNum++;
  encrypted.push({ num: encryptNum, gen: 0, value: encryptDict });
  const fileId = fileIdFor(context, id, trailer.get("ID"));
  const minimum = MIN_VERSION_FOR_REVISION[context.params.R] ?? "1.4";
  return writeDocument({
    version: doc.version < minimum ? minimum : doc.version,
    trailer: trailer.with("Encrypt", new PdfRef(encryptNum, 0)).with("ID", fileId),
    objects: encrypted,
  });
}

/** Unexpected faults on malformed input become `DAMAGED`, never a crash of the caller's flow. */
function guarded<T>(run: () => T): T {
  try {
    return run();
  } catch (e) {
    if (e instanceof SecurityError) throw e;
    throw new SecurityError("DAMAGED");
  }
}

function hasEncryptEntry(bytes: Uint8Array): boolean {
  try {
    return readEncryption(bytes) !== undefined;
  } catch (e) {
    // An /Encrypt we cannot read is still an /Encrypt.
    return isSecurityError(e, "UNSUPPORTED_SECURITY");
  }
}

// ---------------------------------------------------------------------------
// Operations

/** Decrypts a whole document; null when it is not encrypted. Wrong password: `PASSWORD`. */
export async function decryptDocument(bytes: Uint8Array, password: string, progress?: Progress): Promise<DecryptionResult | null> {
  return guarded(() => {
    const info = readEncryption(bytes);
    return info ? decryptWith(bytes, info, password, progress) : null;
  });
}

/** Encrypts plain bytes again with a known key, encryption dictionary and /ID. */
export async function encryptAgain(
  plainBytes: Uint8Array,
  context: CipherContext,
  encryptDict: PdfDict,
  id: readonly PdfValue[] | null,
  progress?: Progress,
): Promise<Uint8Array> {
  return guarded(() => encryptDocument(loadPlain(plainBytes), context, encryptDict, id, progress));
}

/** The decrypted bytes, or the bytes themselves when not encrypted. */
export async function plainBytesForReading(bytes: Uint8Array, password: string, progress?: Progress): Promise<Uint8Array> {
  return (await decryptDocument(bytes, password, progress))?.bytes ?? bytes;
}

function requireOwnerRights(result: DecryptionResult): void {
  if (!result.owner && !grantsAll(result.context.params, result.permissionsTrusted)) throw new SecurityError("OWNER_PASSWORD");
}

/** Plain bytes; a restricted document opened with its user password fails with `OWNER_PASSWORD`. */
export async function removeSecurity(bytes: Uint8Array, password: string, progress?: Progress): Promise<Uint8Array> {
  const result = await decryptDocument(bytes, password, progress);
  if (!result) return bytes;
  requireOwnerRights(result);
  return result.bytes;
}

/** AES-256 (revision 6) protection with new passwords; `NO_PASSWORD` when both are empty. */
export async function setSecurity(bytes: Uint8Array, options: SecurityOptions, currentPassword: string, progress?: Progress): Promise<Uint8Array> {
  const userPassword = options.userPassword ?? "";
  const ownerPassword = options.ownerPassword ?? "";
  if (userPassword === "" && ownerPassword === "") throw new SecurityError("NO_PASSWORD");
  let plain = bytes;
  const current = await decryptDocument(bytes, currentPassword, progress && ((f) => progress(f / 2)));
  if (current) {
    requireOwnerRights(current);
    plain = current.bytes;
  }
  const from = current ? 0.5 : 0;
  return guarded(() => {
    const fresh = createFreshSecurity(userPassword, ownerPassword, options.permissions ?? ALL_PERMISSIONS);
    return encryptDocument(loadPlain(plain), fresh.context, fresh.encryptDict, null, progress && ((f) => progress(from + f * (1 - from))));
  });
}

function methodName(params: SecurityParameters): string {
  const method = [params.stm, params.str, params.eff].find((m) => m !== "none") ?? "none";
  if (method === "aes256") return "AES 256-bit";
  if (method === "aes128") return "AES 128-bit";
  if (method === "rc4") return `RC4 ${params.R === 2 ? 40 : params.keyLength * 8}-bit`;
  return "None";
}

const NOT_ENCRYPTED: ProtectionStatus = {
  encrypted: false,
  method: "",
  owner: true,
  ownerPasswordUsed: false,
  openWithoutPassword: true,
  permissions: ALL_PERMISSIONS,
  permissionsTrusted: true,
  weak: false,
  revision: 0,
};

/** The protection status for the password dialog and the save flow. */
export async function inspectSecurity(bytes: Uint8Array, password = ""): Promise<ProtectionStatus> {
  return guarded(() => inspectWith(bytes, password));
}

function inspectWith(bytes: Uint8Array, password: string): ProtectionStatus {
  const info = readEncryption(bytes);
  if (!info) return NOT_ENCRYPTED;
  const { params } = info;
  const given = authenticate(params, password);
  const empty = password === "" ? given : authenticate(params, "");
  const key = given ?? empty;
  // Without any key /Perms cannot be checked; P is then reported as found.
  const permissionsTrusted = key ? permsMatch({ params, fileKey: key.fileKey }) : true;
  const permissions = permissionsFromP(params.P);
  return {
    encrypted: true,
    method: methodName(params),
    owner: given?.owner === true || grantsAll(params, permissionsTrusted),
    ownerPasswordUsed: given?.owner === true,
    openWithoutPassword: empty !== undefined,
    permissions,
    permissionsTrusted,
    weak: [params.stm, params.str, params.eff].includes("rc4"),
    revision: params.R,
  };
}

/** What encrypts an edited document again: the key, dictionary and /ID it was opened with. */
export type Reencryption = Pick<DecryptionResult, "context" | "encryptDict" | "id">;

/**
 * The first half of the security wrapper: the plain bytes to edit, or null when the document is
 * not encrypted. `ENCRYPTED` when it cannot be opened or may not be changed.
 */
export async function openForEdit(bytes: Uint8Array, password: string, progress?: Progress): Promise<DecryptionResult | null> {
  let opened: DecryptionResult | null;
  try {
    opened = await decryptDocument(bytes, password, progress);
  } catch (e) {
    if (isSecurityError(e, "PASSWORD", "UNSUPPORTED_SECURITY")) throw new SecurityError("ENCRYPTED");
    throw e;
  }
  if (!opened) return null;
  const p = permissionsFromP(opened.context.params.P);
  if (!opened.owner && !(opened.permissionsTrusted && (p.modify || p.annotate))) throw new SecurityError("ENCRYPTED");
  return opened;
}

/** The second half: the edited bytes encrypted again as they were opened; bytes the edit encrypted itself pass. */
export async function sealAfterEdit(result: Uint8Array, opened: Reencryption, progress?: Progress): Promise<Uint8Array> {
  if (isEncrypted(result) && hasEncryptEntry(result)) return result;
  return encryptAgain(result, opened.context, opened.encryptDict, opened.id, progress);
}

/**
 * The security wrapper on one thread: decrypts, runs `transform` on the plain bytes and
 * encrypts the result again with the same key, dictionary and /ID.
 */
export async function runTransformSecurely(bytes: Uint8Array, knownPassword: string | undefined, transform: DocumentTransform): Promise<Uint8Array> {
  if (transform.nivraRawBytesEdit) return transform(bytes);
  const opened = await openForEdit(bytes, knownPassword ?? "");
  if (!opened) return transform(bytes);
  return sealAfterEdit(await transform(opened.bytes), opened);
}

/** The raw-bytes transform that protects a document (for `applyDocumentEdit`). */
export function setSecurityEdit(options: SecurityOptions, currentPassword: string): DocumentTransform {
  return rawBytesEdit((bytes) => setSecurity(bytes, options, currentPassword));
}

/** The raw-bytes transform that removes a document's protection (for `applyDocumentEdit`). */
export function removeSecurityEdit(password: string): DocumentTransform {
  return rawBytesEdit((bytes) => removeSecurity(bytes, password));
}
