// Files attached to a document: the document's embedded files and the file-attachment comments.

export interface AttachmentEntry {
  readonly key: string;
  readonly id: string;
  readonly name: string;
  readonly description: string;
  readonly size: number | null;
  readonly content: Uint8Array | null;
  /** Only for attachments on a page. */
  readonly page?: number;
}

/** The engine operations collecting attachments needs. */
export interface AttachmentSource {
  getAttachments(): Promise<ReadonlyMap<string, RawFile> | null>;
  getAttachmentContent(id: string): Promise<Uint8Array | null>;
  getAnnotationsByType(types: Set<number>, pageIndexesToSkip: Set<number>): Promise<readonly RawAnnotation[]>;
}

export interface RawFile {
  readonly filename?: unknown;
  readonly rawFilename?: unknown;
  readonly description?: unknown;
  readonly content?: Uint8Array | null;
}

interface RawAnnotation {
  readonly id?: unknown;
  readonly pageIndex?: unknown;
  readonly contents?: unknown;
  readonly contentsObj?: { str?: unknown };
  readonly file?: RawFile | null;
  readonly fileId?: unknown;
}

const FILE_ATTACHMENT = 17;

const text = (value: unknown): string => (typeof value === "string" ? value : "");

function bytesOf(file: RawFile): Uint8Array | null {
  return file.content instanceof Uint8Array ? file.content : null;
}

// The engine's name for each entry's file, for reading the content the listing leaves out.
const engineFileIds = new WeakMap<AttachmentEntry, string>();

export function documentAttachments(files: ReadonlyMap<string, RawFile> | null): AttachmentEntry[] {
  return [...(files ?? [])].map(([key, file]) => {
    const content = bytesOf(file);
    const entry: AttachmentEntry = {
      key: `doc:${key}`,
      id: key,
      name: text(file.filename) || text(file.rawFilename) || key,
      description: text(file.description),
      size: content ? content.length : null,
      content,
    };
    engineFileIds.set(entry, key);
    return entry;
  });
}

export function pageAttachments(annotations: readonly RawAnnotation[]): AttachmentEntry[] {
  const entries: AttachmentEntry[] = [];
  annotations.forEach((a, index) => {
    if (!a.file || typeof a.pageIndex !== "number") return;
    const page = a.pageIndex + 1;
    const id = text(a.id) || String(index);
    const content = bytesOf(a.file);
    const entry: AttachmentEntry = {
      key: `p${page}:${id}`,
      id,
      name: text(a.file.filename) || text(a.file.rawFilename) || "attachment",
      description: text(a.file.description) || text(a.contentsObj?.str) || text(a.contents),
      size: content ? content.length : null,
      content,
      page,
    };
    if (typeof a.fileId === "string") engineFileIds.set(entry, a.fileId);
    entries.push(entry);
  });
  return entries.sort((x, y) => x.page! - y.page!);
}

/** An entry listed without its bytes, with the content the engine reads for it; none if it cannot. */
async function withContent(doc: AttachmentSource, entry: AttachmentEntry): Promise<AttachmentEntry> {
  const fileId = engineFileIds.get(entry);
  if (entry.content || fileId === undefined) return entry;
  const content = await doc.getAttachmentContent(fileId).catch(() => null);
  return content instanceof Uint8Array ? { ...entry, size: content.length, content } : entry;
}

/** Every attachment: the document's files first, then those on pages in page order. */
export async function collectAttachments(doc: AttachmentSource): Promise<AttachmentEntry[]> {
  const [files, annotations] = await Promise.all([
    doc.getAttachments(),
    doc.getAnnotationsByType(new Set([FILE_ATTACHMENT]), new Set()),
  ]);
  const entries = [...documentAttachments(files), ...pageAttachments(annotations ?? [])];
  return Promise.all(entries.map((entry) => withContent(doc, entry)));
}

/** "512 B", "9.9 KB", "10 KB", "1.5 MB"; nothing for an unknown size. */
export function formatSize(size: number | null | undefined): string {
  if (size == null) return "";
  if (size < 1024) return `${size} B`;
  if (size < 1048576) return `${(size / 1024).toFixed(size < 10240 ? 1 : 0)} KB`;
  return `${(size / 1048576).toFixed(1)} MB`;
}

export const isPdfName = (name: string): boolean => name.toLowerCase().endsWith(".pdf");

/** Whether bytes start like a PDF file (the header may follow some junk). */
export function looksLikePdf(bytes: Uint8Array | null): boolean {
  if (!bytes) return false;
  const head = new TextDecoder("latin1").decode(bytes.subarray(0, 1024));
  return head.includes("%PDF-");
}

const DEVICE_NAMES = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³]|conin\$|conout\$)$/i;
// C0 and C1 controls, and the bidirectional overrides that can disguise an extension.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const MAX_NAME = 200;

/**
 * A name the PDF gives to an attached file, made safe to offer in a save dialog: no folders,
 * no control characters, no characters Windows forbids, no device names.
 */
export function safeAttachmentName(raw: string, fallback = "attachment"): string {
  let name = raw.replace(CONTROLS, "");
  name = name.split(/[\\/]/).pop() ?? "";
  // A drive prefix without a separator ("C:evil.exe") is a path part too.
  name = name.replace(/^[a-z]:/i, "");
  name = name.replace(/[<>:"|?*]/g, "_");
  name = name.replace(/^[.\s]+/, "").replace(/[.\s]+$/, "");
  if (name.length > MAX_NAME) {
    const dot = name.lastIndexOf(".");
    const ext = dot > 0 && name.length - dot <= 16 ? name.slice(dot) : "";
    name = name.slice(0, MAX_NAME - ext.length).replace(/[.\s]+$/, "") + ext;
  }
  const stem = name.split(".")[0].trim();
  if (DEVICE_NAMES.test(stem)) name = `_${name}`;
  return name || fallback;
}
