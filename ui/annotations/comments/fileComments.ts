// The comments already in the file, read from the engine page by page: top-level comments with
// their replies, and the review status the latest Review reply set.
import type { EngineDocument } from "../../document/pdfEngine";
import { REVIEW_STATES, type ReviewState } from "./commentsTexts";
import { parsePdfDate } from "./pdfDates";

export interface CommentReply {
  readonly id: string;
  readonly author: string;
  readonly text: string;
  readonly date: number | null;
}

export interface FileComment {
  readonly id: string;
  readonly page: number;
  readonly subtype: string;
  readonly author: string;
  readonly text: string;
  readonly date: number | null;
  /** Components 0..1. */
  readonly color: readonly [number, number, number] | null;
  readonly rect: readonly [number, number, number, number];
  readonly state: ReviewState;
  readonly stateBy: string;
  readonly replies: readonly CommentReply[];
}

/** What the engine reports for one annotation; only the fields read here. */
export interface EngineAnnotation {
  id?: string | null;
  subtype?: string;
  rect?: ArrayLike<number>;
  inReplyTo?: string | null;
  replyType?: string;
  stateModel?: unknown;
  state?: unknown;
  titleObj?: { str?: string };
  contentsObj?: { str?: string };
  modificationDate?: string | null;
  creationDate?: string | null;
  color?: ArrayLike<number> | null;
}

export const NOT_COMMENTS: ReadonlySet<string> = new Set(["Link", "Widget", "Popup"]);
const MAX_CHAIN = 20;

/** /State and /StateModel are text strings in the standard; older writers used names. Both are read. */
export function stateText(value: unknown): string {
  if (typeof value === "string") {
    // The engine hands a text string over as raw bytes; a UTF-16 one starts with its byte order mark.
    if (value.startsWith("\u00fe\u00ff")) {
      let out = "";
      for (let i = 2; i + 1 < value.length; i += 2) out += String.fromCharCode((value.charCodeAt(i) << 8) | value.charCodeAt(i + 1));
      return out;
    }
    return value;
  }
  if (value && typeof value === "object" && typeof (value as { name?: unknown }).name === "string") return (value as { name: string }).name;
  return "";
}

function dateOf(a: EngineAnnotation): number | null {
  return parsePdfDate(a.modificationDate) ?? parsePdfDate(a.creationDate);
}

function rectOf(a: EngineAnnotation): [number, number, number, number] {
  const r = a.rect && a.rect.length === 4 ? Array.from(a.rect) : [0, 0, 0, 0];
  return [Math.min(r[0], r[2]), Math.min(r[1], r[3]), Math.max(r[0], r[2]), Math.max(r[1], r[3])];
}

interface StatusChange {
  readonly target: string;
  readonly state: ReviewState;
  readonly author: string;
  readonly date: number;
}

/** The comments of one page: replies follow their chain to a top-level comment of that page. */
export function commentsOfPage(page: number, list: readonly EngineAnnotation[]): FileComment[] {
  const top = new Map<string, { comment: FileComment; replies: CommentReply[] }>();
  const replies: EngineAnnotation[] = [];
  const byId = new Map<string, EngineAnnotation>();
  for (const a of list) {
    if (!a.id || !a.subtype || NOT_COMMENTS.has(a.subtype)) continue;
    byId.set(a.id, a);
    if (a.inReplyTo) {
      replies.push(a);
      continue;
    }
    const c = a.color && a.color.length >= 3 ? ([a.color[0] / 255, a.color[1] / 255, a.color[2] / 255] as const) : null;
    top.set(a.id, {
      comment: {
        id: a.id,
        page,
        subtype: a.subtype,
        author: a.titleObj?.str ?? "",
        text: a.contentsObj?.str ?? "",
        date: dateOf(a),
        color: c,
        rect: rectOf(a),
        state: "None",
        stateBy: "",
        replies: [],
      },
      replies: [],
    });
  }
  const changes: StatusChange[] = [];
  for (const reply of replies) {
    if (reply.replyType === "Group") continue;
    let target = reply.inReplyTo ?? undefined;
    for (let step = 1; target && !top.has(target) && step < MAX_CHAIN; step++) target = byId.get(target)?.inReplyTo ?? undefined;
    const entry = target ? top.get(target) : undefined;
    if (!entry || !target) continue;
    const model = stateText(reply.stateModel);
    if (model) {
      const state = stateText(reply.state) as ReviewState;
      if (model === "Review" && REVIEW_STATES.includes(state)) {
        changes.push({ target, state, author: reply.titleObj?.str ?? "", date: dateOf(reply) ?? 0 });
      }
      continue;
    }
    entry.replies.push({ id: reply.id!, author: reply.titleObj?.str ?? "", text: reply.contentsObj?.str ?? "", date: dateOf(reply) });
  }
  // A stable sort keeps the file's order among equal dates, so the later-written one wins.
  changes.sort((a, b) => a.date - b.date);
  const states = new Map<string, StatusChange>();
  for (const change of changes) states.set(change.target, change);
  const out: FileComment[] = [];
  for (const [id, { comment, replies: list }] of top) {
    const change = states.get(id);
    const sorted = list.map((r, i) => ({ r, i })).sort((a, b) => (a.r.date ?? -Infinity) - (b.r.date ?? -Infinity) || a.i - b.i);
    out.push({
      ...comment,
      state: change?.state ?? "None",
      stateBy: change?.author ?? "",
      replies: sorted.map((x) => x.r),
    });
  }
  return out.sort((a, b) => b.rect[3] - a.rect[3] || a.rect[0] - b.rect[0]);
}

export interface ReadProgress {
  readonly comments: readonly FileComment[];
  readonly pagesRead: number;
}

/**
 * Reads every page's annotations in page order, reporting after each batch so a long document
 * fills the list as it goes. Stops quietly when `cancelled` turns true.
 */
export async function readFileComments(
  doc: EngineDocument,
  onProgress: (progress: ReadProgress) => void = () => undefined,
  cancelled: () => boolean = () => false,
): Promise<FileComment[]> {
  const all: FileComment[] = [];
  let reported = 0;
  let last = Date.now();
  for (let n = 1; n <= doc.numPages; n++) {
    if (cancelled()) return all;
    const page = await doc.getPage(n);
    const list = (await page.getAnnotations({ intent: "any" })) as EngineAnnotation[];
    const comments = commentsOfPage(n, list);
    all.push(...comments);
    if (comments.length > 0 && Date.now() - last > 100) {
      last = Date.now();
      reported = all.length;
      onProgress({ comments: all.slice(), pagesRead: n });
    }
  }
  if (reported !== all.length) onProgress({ comments: all.slice(), pagesRead: doc.numPages });
  return all;
}
