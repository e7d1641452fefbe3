import { useState } from "react";
import { useTexts } from "../../i18n";
import { insideHost, openSavedFile, saveFile } from "../bridge";
import type { DocumentRecord } from "../documentRecord";
import { documentBytes } from "../documents";
import { notify } from "../toasts";

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function SavePage({ doc }: { doc: DocumentRecord }) {
  const t = useTexts();
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);

  // The open document, its path and its unsaved state stay as they are.
  const save = async () => {
    setBusy(true);
    try {
      const path = await saveFile(doc.name, await documentBytes(doc));
      if (path) setSaved(path);
    } catch (error) {
      notify(t.backstage.saveFailed(message(error)), "error");
    } finally {
      setBusy(false);
    }
  };

  const open = (reveal: boolean) => {
    if (saved) openSavedFile(saved, reveal).catch((error: unknown) => notify(message(error), "error"));
  };

  return (
    <section className="bs-page-body">
      <h2>{t.backstage.saveTitle}</h2>
      <p>{t.backstage.saveLead(doc.name)}</p>
      <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
        {busy ? t.backstage.saving : t.backstage.chooseLocation}
      </button>
      {saved && (
        <div className="bs-result" role="status">
          <strong>{t.backstage.saved}</strong>
          <div className="bs-result-path">{saved}</div>
          {insideHost && (
            <div className="bs-result-actions">
              <button type="button" onClick={() => open(false)}>
                {t.backstage.openFile}
              </button>
              <button type="button" onClick={() => open(true)}>
                {t.backstage.openFolder}
              </button>
            </div>
          )}
        </div>
      )}
    </section>
  );
}
