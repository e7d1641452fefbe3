// The document's comments: unsaved items and those in the file, with filters, replies and review
// statuses; choosing one goes to its page and selects it.
import { useEffect, useMemo, useRef, useState } from "react";
import { setTools, useItems, useTools } from "../../document/annotationStore";
import { useStore } from "../../document/store";
import { locale, useTextTable } from "../../i18n";
import type { SidebarPanelProps } from "../../kit/sidebarPanel";
import { authorChoice, commentAuthor } from "../commentAuthor";
import { deleteReply, postToComment, type CommentTarget, type PostAction } from "./commentActions";
import { authorOf, commentEntries, distinctAuthors, distinctTypes, filterEntries, NO_FILTER, type CommentEntry, type CommentFilter } from "./commentEntries";
import { commentsTexts, REVIEW_STATES, type ReviewState } from "./commentsTexts";
import { useFileComments } from "./fileCommentsCache";
import { VirtualList } from "./VirtualList";
import "./comments.css";

type Row = { readonly kind: "page"; readonly page: number } | { readonly kind: "card"; readonly entry: CommentEntry };

const STATE_COLORS: Partial<Record<ReviewState, string>> = { Accepted: "#1d8a3a", Completed: "#1d8a3a", Rejected: "#c0392b", Cancelled: "#c0392b" };
// Unsaved items that cannot carry replies.
const NO_ACTIONS = new Set(["redact", "textEdit", "signature", "image"]);

const rowKey = (r: Row) => (r.kind === "page" ? `p${r.page}` : r.entry.key);
const estimate = (r: Row) => (r.kind === "page" ? 26 : 74 + r.entry.replies.length * 46);

function useAuthor(): string {
  const chosen = useStore(authorChoice, (v) => v);
  const [name, setName] = useState(chosen);
  useEffect(() => {
    let live = true;
    void commentAuthor().then((n) => live && setName(n));
    return () => {
      live = false;
    };
  }, [chosen]);
  return name;
}

function selectionKeyOf(e: CommentEntry): string {
  return e.file ? `${e.page}:${e.file.id}` : "";
}

export function CommentsPanel({ doc, goToPage }: SidebarPanelProps) {
  const s = useTextTable(commentsTexts);
  const items = useItems(doc.id);
  const file = useFileComments(doc.pdfDoc);
  const author = useAuthor();
  const tools = useTools();
  const [filter, setFilter] = useState<CommentFilter>(NO_FILTER);
  const [busy, setBusy] = useState(false);

  const entries = useMemo(() => commentEntries(items, file.comments, author, s), [items, file.comments, author, s]);
  const shown = useMemo(() => filterEntries(entries, filter, s), [entries, filter, s]);
  const types = useMemo(() => distinctTypes(entries), [entries]);
  const authors = useMemo(() => distinctAuthors(entries, s), [entries, s]);
  const rows = useMemo(() => {
    const out: Row[] = [];
    shown.forEach((entry, i) => {
      if (i === 0 || shown[i - 1].page !== entry.page) out.push({ kind: "page", page: entry.page });
      out.push({ kind: "card", entry });
    });
    return out;
  }, [shown]);

  const active = shown.find((e) => (e.item ? e.item.id === tools.selectedId : selectionKeyOf(e) === tools.selectedFileAnnot));

  const run = async (work: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const choose = (e: CommentEntry) => {
    goToPage(e.page);
    if (e.item) setTools({ selectedId: e.item.id, selectedFileAnnot: null, editingNoteId: null });
    else setTools({ selectedFileAnnot: selectionKeyOf(e), selectedId: null, editingNoteId: null });
  };

  const targetOf = (e: CommentEntry): CommentTarget => (e.item ? { kind: "item", item: e.item } : { kind: "file", page: e.page, id: e.file!.id });

  let body;
  if (entries.length === 0) body = <p className="nv-sb-empty">{file.done ? s.noComments : s.reading}</p>;
  else if (shown.length === 0) body = <p className="nv-sb-empty">{s.noMatch}</p>;
  else
    body = (
      <VirtualList
        className="nv-comments"
        rows={rows}
        rowKey={rowKey}
        estimate={estimate}
        focusKey={active?.key ?? null}
        render={(row) =>
          row.kind === "page" ? (
            <div className="nv-comments-page">{s.page(row.page)}</div>
          ) : (
            <CommentCard
              entry={row.entry}
              active={row.entry === active}
              busy={busy}
              onChoose={() => choose(row.entry)}
              onPost={(action) => run(() => postToComment(doc.id, targetOf(row.entry), action))}
              onDeleteReply={(replyId) => run(() => deleteReply(doc.id, row.entry.page, replyId))}
            />
          )
        }
      />
    );

  return (
    <div className="nv-comments-panel" data-comment-count={shown.length} data-comments-read={file.done ? "" : undefined}>
      <div className="nv-comments-filters">
        <input
          type="search"
          className="nv-comments-search"
          placeholder={s.search}
          aria-label={s.search}
          value={filter.text}
          onChange={(e) => setFilter({ ...filter, text: e.target.value })}
          onKeyDown={(e) => {
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
          }}
        />
        <div className="nv-comments-selects">
          <select aria-label={s.allTypes} value={filter.type} onChange={(e) => setFilter({ ...filter, type: e.target.value })}>
            <option value="">{s.allTypes}</option>
            {types.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </select>
          <select aria-label={s.allAuthors} value={filter.author} onChange={(e) => setFilter({ ...filter, author: e.target.value })}>
            <option value="">{s.allAuthors}</option>
            {authors.map((a) => (
              <option key={a} value={a}>
                {a}
              </option>
            ))}
          </select>
          <select aria-label={s.anyStatus} value={filter.state} onChange={(e) => setFilter({ ...filter, state: e.target.value as ReviewState | "" })}>
            <option value="">{s.anyStatus}</option>
            {REVIEW_STATES.map((st) => (
              <option key={st} value={st}>
                {s.states[st]}
              </option>
            ))}
          </select>
        </div>
      </div>
      {body}
    </div>
  );
}

function formatDate(ms: number | null): string {
  if (ms === null) return "";
  try {
    return new Date(ms).toLocaleString(locale(), { dateStyle: "short", timeStyle: "short" });
  } catch {
    return new Date(ms).toLocaleString();
  }
}

function Preview({ entry }: { entry: CommentEntry }) {
  const item = entry.item;
  if (item && (item.kind === "signature" || item.kind === "image")) return <img className="nv-comment-picture" src={item.dataUrl} alt="" />;
  if (item && item.kind === "textEdit")
    return (
      <span className="nv-comment-text">
        <s>{item.original}</s> → {item.text}
      </span>
    );
  return <span className="nv-comment-text">{entry.text || "—"}</span>;
}

function CommentCard(props: {
  entry: CommentEntry;
  active: boolean;
  busy: boolean;
  onChoose: () => void;
  onPost: (action: PostAction) => Promise<void>;
  onDeleteReply: (id: string) => Promise<void>;
}) {
  const { entry, busy } = props;
  const s = useTextTable(commentsTexts);
  const [replying, setReplying] = useState(false);
  const [menu, setMenu] = useState(false);
  const [text, setText] = useState("");
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (replying) box.current?.focus();
  }, [replying]);
  const actions = !entry.item || !NO_ACTIONS.has(entry.item.kind);
  const post = async () => {
    if (busy || !text.trim()) return;
    try {
      await props.onPost({ type: "reply", text });
    } finally {
      setText("");
      setReplying(false);
    }
  };
  const stateLabel =
    entry.state === "None" ? null : entry.stateBy ? s.stateBy(s.states[entry.state], entry.stateBy) : s.states[entry.state];

  return (
    <div className={props.active ? "nv-comment-card nv-selected" : "nv-comment-card"} data-comment={entry.key}>
      <button type="button" className="nv-comment" onClick={props.onChoose}>
        <span className="nv-comment-kind">
          <span className="nv-comment-dot" style={{ background: entry.color }} />
          {entry.type}
          {entry.author && <span className="nv-comment-author"> · {entry.author}</span>}
          {entry.item && <span className="nv-comment-badge">{s.unsaved}</span>}
        </span>
        {stateLabel && (
          <span className="nv-comment-state" style={{ color: STATE_COLORS[entry.state] }}>
            {stateLabel}
          </span>
        )}
        <Preview entry={entry} />
        {entry.date !== null && <span className="nv-comment-date">{formatDate(entry.date)}</span>}
      </button>
      {entry.replies.length > 0 && (
        <ul className="nv-comment-replies">
          {entry.replies.map((r) => (
            <li key={r.id}>
              <span className="nv-comment-date">
                {authorOf(r, s)}
                {r.date !== null && ` · ${formatDate(r.date)}`}
              </span>
              <span className="nv-comment-reply-text">{r.text}</span>
              <button type="button" className="nv-comment-link" disabled={busy} onClick={() => void props.onDeleteReply(r.id)}>
                {s.deleteReply}
              </button>
            </li>
          ))}
        </ul>
      )}
      {actions && (
        <div className="nv-comment-actions">
          <button type="button" className="nv-comment-link" disabled={busy} onClick={() => setReplying(!replying)}>
            {s.reply}
          </button>
          <span className="nv-comment-menu-anchor">
            <button type="button" className="nv-comment-link" disabled={busy} aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu(!menu)}>
              {s.setStatus}
            </button>
            {menu && (
              <span className="nv-comment-menu" role="menu">
                {REVIEW_STATES.map((st) => (
                  <button
                    key={st}
                    type="button"
                    role="menuitemradio"
                    aria-checked={entry.state === st}
                    onClick={() => {
                      setMenu(false);
                      void props.onPost({ type: "status", state: st });
                    }}
                  >
                    {entry.state === st ? "✓ " : ""}
                    {s.states[st]}
                  </button>
                ))}
              </span>
            )}
          </span>
        </div>
      )}
      {replying && (
        <div className="nv-comment-reply-box">
          <textarea
            ref={box}
            rows={2}
            placeholder={s.replyPlaceholder}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              e.stopPropagation();
              e.nativeEvent.stopImmediatePropagation();
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) void post();
              if (e.key === "Escape") setReplying(false);
            }}
          />
          <div className="nv-comment-reply-buttons">
            <button type="button" onClick={() => setReplying(false)}>
              {s.cancel}
            </button>
            <button type="button" className="primary" disabled={busy || !text.trim()} onClick={() => void post()}>
              {s.post}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
