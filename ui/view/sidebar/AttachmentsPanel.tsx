// Files attached to the document. Saving goes through the host's save dialog under a safe name;
// only PDFs ever open, and they open here, in a tab. Nothing attached is ever run.
import { errorText } from "../../document/errorText";
import { useEffect, useState } from "react";
import { useTextTable, viewExtras } from "../../i18n";
import { insideHost, openSavedFile, saveFile } from "../../document/bridge";
import type { DocumentRecord } from "../../document/documentRecord";
import { nameOfPath, openFromFile, openFromPath } from "../../document/documents";
import { notify } from "../../document/toasts";
import { goToPage } from "../viewActions";
import {
  collectAttachments,
  formatSize,
  isPdfName,
  looksLikePdf,
  safeAttachmentName,
  type AttachmentEntry,
  type AttachmentSource,
} from "./attachments";
import { SidebarIcon } from "./sidebarIcons";

type ListState =
  | { readonly kind: "loading" }
  | { readonly kind: "failed"; readonly message: string }
  | { readonly kind: "ready"; readonly entries: readonly AttachmentEntry[] };


export function AttachmentsPanel({ doc }: { doc: DocumentRecord }) {
  const x = useTextTable(viewExtras);
  const [list, setList] = useState<ListState>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    setList({ kind: "loading" });
    collectAttachments(doc.pdfDoc as unknown as AttachmentSource).then(
      (entries) => live && setList({ kind: "ready", entries }),
      (error: unknown) => live && setList({ kind: "failed", message: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, [doc.pdfDoc]);

  if (list.kind === "loading") return <p className="nv-sb-empty">{x.loadingAttachments}</p>;
  if (list.kind === "failed") return <p className="nv-sb-empty">{x.attachmentsFailed(list.message)}</p>;
  if (list.entries.length === 0) return <p className="nv-sb-empty">{x.noAttachments}</p>;
  return (
    <ul className="nv-att-list">
      {list.entries.map((entry) => (
        <AttachmentRow key={entry.key} entry={entry} />
      ))}
    </ul>
  );
}

function AttachmentRow({ entry }: { entry: AttachmentEntry }) {
  const x = useTextTable(viewExtras);
  const [busy, setBusy] = useState(false);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const name = safeAttachmentName(entry.name);
  const pdf = isPdfName(name);
  const size = formatSize(entry.size);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const content = (): Uint8Array | null => {
    if (entry.content && entry.content.length > 0) return entry.content;
    notify(x.emptyFile, "error");
    return null;
  };

  const save = () =>
    run(async () => {
      const bytes = content();
      if (!bytes) return;
      try {
        const path = await saveFile(name, bytes);
        if (path) setSavedPath(path);
      } catch (error) {
        notify(x.saveFailed(errorText(error)), "error");
      }
    });

  const openHere = () =>
    run(async () => {
      const bytes = content();
      if (!bytes) return;
      const copy = bytes.slice();
      await openFromFile({ name, arrayBuffer: async () => copy.buffer }).catch(() => undefined);
    });

  // A saved PDF opens in a tab, by its path; other saved files are only shown in their folder.
  const savedIsPdf = !!savedPath && isPdfName(savedPath) && looksLikePdf(entry.content);
  const hostCall = (call: () => Promise<void>) =>
    run(() => call().catch((error: unknown) => void notify(errorText(error), "error")));

  return (
    <li className="nv-att-row" aria-busy={busy || undefined}>
      <span className="nv-att-icon">
        <SidebarIcon name={pdf ? "pdf" : "attachments"} />
      </span>
      <div className="nv-att-main">
        <div className="nv-att-name" title={name}>
          {name}
        </div>
        <div className="nv-att-meta">
          {size}
          {entry.page !== undefined && (
            <>
              {size && " · "}
              <button type="button" className="nv-att-page" onClick={() => goToPage(entry.page!, "jump")}>
                {x.onPage(entry.page)}
              </button>
            </>
          )}
        </div>
        {entry.description && <div className="nv-att-desc">{entry.description}</div>}
        <div className="nv-att-actions">
          <button type="button" title={x.saveTitle} disabled={busy} onClick={save}>
            {x.save}
          </button>
          {pdf && looksLikePdf(entry.content) && (
            <button type="button" title={x.openInNivraTitle} disabled={busy} onClick={openHere}>
              {x.openInNivra}
            </button>
          )}
        </div>
        {savedPath && (
          <div className="nv-att-saved">
            <span>{x.savedTo(nameOfPath(savedPath))}</span>
            {insideHost && savedIsPdf && (
              <button type="button" disabled={busy} onClick={() => hostCall(() => openFromPath(savedPath))}>
                {x.open}
              </button>
            )}
            {insideHost && (
              <button type="button" disabled={busy} onClick={() => hostCall(() => openSavedFile(savedPath, true))}>
                {x.openFolder}
              </button>
            )}
          </div>
        )}
      </div>
    </li>
  );
}
