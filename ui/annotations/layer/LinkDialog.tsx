// The dialog that gives a dragged link box its target: a page of this document or an address.
import { useEffect, useRef, useState } from "react";
import { useActiveDoc } from "../../document/documentStore";
import { useTextTable } from "../../i18n";
import { annotations, setTools, useTools } from "../../document/annotationStore";
import { newItemId, type LinkTarget, type Rect } from "../../document/annotationItems";
import { normaliseAddress } from "../linkTarget";
import { toolTexts } from "../toolTexts";

type PendingLink = NonNullable<ReturnType<typeof useTools>["pendingLink"]>;

// Each pending link gets a fresh form, so its first frame already shows its own target.
const formKeys = new WeakMap<PendingLink, number>();
let formCount = 0;
const formKey = (pending: PendingLink) => {
  if (!formKeys.has(pending)) formKeys.set(pending, ++formCount);
  return formKeys.get(pending)!;
};

export function LinkDialog() {
  const doc = useActiveDoc();
  const pending = useTools().pendingLink;
  if (!pending || !doc || pending.docId !== doc.id) return null;
  return <LinkForm key={formKey(pending)} pending={pending} doc={doc} />;
}

function LinkForm({ pending, doc }: { pending: PendingLink; doc: NonNullable<ReturnType<typeof useActiveDoc>> }) {
  const t = useTextTable(toolTexts);
  const existing = pending.id ? annotations.list(doc.id).find((i) => i.id === pending.id) : undefined;
  const initial = existing?.kind === "link" ? existing.target : null;
  const [mode, setMode] = useState<"page" | "url">(initial?.type ?? "page");
  const [page, setPage] = useState(() =>
    String(initial?.type === "page" ? initial.page : Math.min(doc.pageCount, doc.currentPage + 1)),
  );
  const [address, setAddress] = useState(initial?.type === "url" ? initial.url : "");
  const [error, setError] = useState(false);
  const first = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => first.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);

  const close = () => setTools({ pendingLink: null });
  const ok = () => {
    let target: LinkTarget;
    if (mode === "page") {
      const n = Math.round(Number(page));
      if (!(n >= 1 && n <= doc.pageCount)) return;
      target = { type: "page", page: n };
    } else {
      const url = normaliseAddress(address);
      if (!url) return setError(true);
      target = { type: "url", url };
    }
    if (existing?.kind === "link") {
      annotations.update(doc.id, existing.id, { target });
      setTools({ pendingLink: null });
    } else {
      const created = Date.now();
      const item = { id: newItemId(created), page: pending.page, created, kind: "link" as const, rect: pending.rect as Rect, target };
      annotations.add(doc.id, item);
      setTools({ pendingLink: null, selectedId: item.id, selectedFileAnnot: null, editingNoteId: null });
    }
  };

  return (
    <div className="nv-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        className="nv-link-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t.createLink}
        onSubmit={(e) => {
          e.preventDefault();
          ok();
        }}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <h2>{t.createLink}</h2>
        <label className="nv-link-choice">
          <input type="radio" name="link-mode" checked={mode === "page"} onChange={() => setMode("page")} />
          {t.linkToPage}
        </label>
        <label className="nv-link-field">
          {t.linkPage}
          <input
            ref={first}
            type="number"
            min={1}
            max={doc.pageCount}
            value={page}
            aria-label={t.linkPage}
            onFocus={() => setMode("page")}
            onChange={(e) => setPage(e.target.value)}
          />
          / {doc.pageCount}
        </label>
        <label className="nv-link-choice">
          <input type="radio" name="link-mode" checked={mode === "url"} onChange={() => setMode("url")} />
          {t.linkToAddress}
        </label>
        <label className="nv-link-field">
          {t.linkAddress}
          <input
            type="text"
            value={address}
            placeholder={t.linkAddressSample}
            aria-label={t.linkAddress}
            onFocus={() => setMode("url")}
            onChange={(e) => {
              setAddress(e.target.value);
              setError(false);
            }}
          />
        </label>
        {error && (
          <p className="nv-link-error" role="alert">
            {t.linkAddressError}
          </p>
        )}
        <div className="nv-annot-popup-buttons">
          <button type="button" onClick={close}>
            {t.cancel}
          </button>
          <button type="submit" className="primary">
            {t.ok}
          </button>
        </div>
      </form>
    </div>
  );
}
