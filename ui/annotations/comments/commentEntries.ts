// The panel's rows: unsaved items and the file's comments as one kind of entry, with the filters.
import { HIGHLIGHT_PALETTE, PEN_PALETTE, STAMP_RGB, type AnnotationItem } from "../../document/annotationItems";
import { commentsTexts, type ReviewState } from "./commentsTexts";
import type { CommentReply, FileComment } from "./fileComments";

export interface CommentEntry {
  /** "s:" + item id or "f:" + engine annotation id. */
  readonly key: string;
  readonly page: number;
  readonly type: string;
  readonly author: string;
  readonly text: string;
  readonly date: number | null;
  readonly color: string;
  readonly state: ReviewState;
  readonly stateBy: string;
  readonly replies: readonly CommentReply[];
  readonly item?: AnnotationItem;
  readonly file?: FileComment;
}

type Texts = ReturnType<typeof commentsTexts>;
const MUTED = "var(--muted)";

function css(rgb: readonly number[]): string {
  return `rgb(${rgb.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255)).join(" ")})`;
}

function itemKindAndText(item: AnnotationItem, s: Texts, goToPage: (n: number) => string): { type: string; text: string } {
  const k = s.kinds;
  switch (item.kind) {
    case "highlight":
      return { type: k[item.style], text: item.text };
    case "note":
      return { type: k.note, text: item.text };
    case "redact":
      return { type: k.redact, text: "" };
    case "textbox":
      return { type: item.callout ? k.callout : k.textbox, text: item.text };
    case "textEdit":
      return { type: k.textEdit, text: item.text };
    case "stamp":
      return { type: k.stamp, text: item.label };
    case "shape":
      return { type: k[item.shape], text: "" };
    case "line":
      return { type: item.arrow ? k.arrow : k.line, text: "" };
    case "polygon":
      return { type: item.cloud ? k.cloud : k.polygon, text: "" };
    case "measure":
      return { type: k[item.mode], text: "" };
    case "attach":
      return { type: k.attach, text: item.name };
    case "link":
      return { type: k.link, text: item.target.type === "url" ? item.target.url : goToPage(item.target.page) };
    default:
      return { type: k[item.kind], text: "" };
  }
}

function itemColor(item: AnnotationItem): string {
  switch (item.kind) {
    case "signature":
    case "image":
    case "textEdit":
    case "attach":
      return MUTED;
    case "redact":
      return "#111";
    case "link":
      return "#1f5fd1";
    case "stamp":
      return STAMP_RGB[item.stamp] ? css(STAMP_RGB[item.stamp]) : MUTED;
    default: {
      const key = "color" in item ? (item.color as string) : "";
      return HIGHLIGHT_PALETTE[key]?.css ?? PEN_PALETTE[key]?.css ?? MUTED;
    }
  }
}

export function itemEntry(item: AnnotationItem, author: string, s: Texts = commentsTexts()): CommentEntry {
  const { type, text } = itemKindAndText(item, s, s.goToPage);
  return { key: `s:${item.id}`, page: item.page, type, author, text, date: item.created || null, color: itemColor(item), state: "None", stateBy: "", replies: [], item };
}

export function fileEntry(c: FileComment, s: Texts = commentsTexts()): CommentEntry {
  const type = (s.subtypes as Record<string, string>)[c.subtype] ?? c.subtype;
  return { key: `f:${c.id}`, page: c.page, type, author: c.author, text: c.text, date: c.date, color: c.color ? css(c.color) : MUTED, state: c.state, stateBy: c.stateBy, replies: c.replies, file: c };
}

/** Unsaved items first, then the file's, ordered by page with each group's order kept. */
export function commentEntries(items: readonly AnnotationItem[], file: readonly FileComment[], author: string, s: Texts = commentsTexts()): CommentEntry[] {
  const all = [...items.map((i) => itemEntry(i, author, s)), ...file.map((c) => fileEntry(c, s))];
  return all.map((e, i) => ({ e, i })).sort((a, b) => a.e.page - b.e.page || a.i - b.i).map((x) => x.e);
}

export interface CommentFilter {
  readonly text: string;
  /** Empty for every value. */
  readonly type: string;
  readonly author: string;
  readonly state: ReviewState | "";
}

export const NO_FILTER: CommentFilter = { text: "", type: "", author: "", state: "" };

export function authorOf(e: { author: string }, s: Texts = commentsTexts()): string {
  return e.author || s.unknownAuthor;
}

export function filterEntries(entries: readonly CommentEntry[], f: CommentFilter, s: Texts = commentsTexts()): CommentEntry[] {
  const needle = f.text.trim().toLowerCase();
  return entries.filter((e) => {
    if (f.type && e.type !== f.type) return false;
    if (f.author && authorOf(e, s) !== f.author) return false;
    if (f.state && e.state !== f.state) return false;
    if (!needle) return true;
    const hay = [e.text, e.author, e.type, ...e.replies.flatMap((r) => [r.author, r.text])];
    return hay.some((h) => h.toLowerCase().includes(needle));
  });
}

export function distinctTypes(entries: readonly CommentEntry[]): string[] {
  return [...new Set(entries.map((e) => e.type))].sort((a, b) => a.localeCompare(b));
}

export function distinctAuthors(entries: readonly CommentEntry[], s: Texts = commentsTexts()): string[] {
  return [...new Set(entries.map((e) => authorOf(e, s)))].sort((a, b) => a.localeCompare(b));
}
