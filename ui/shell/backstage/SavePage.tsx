import { useState } from "react";
import { useTexts } from "../../i18n";
import type { DocumentRecord } from "../../document/documentRecord";
import { errorText } from "../../document/errorText";
import { saveCopy } from "../../document/saving";
import { notify } from "../../document/toasts";
import { SavedFileActions } from "../../kit/SavedFileActions";


export function SavePage({ doc }: { doc: DocumentRecord }) {
  const t = useTexts();
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);

  // The copy carries the unsaved items; the open document, its path and its unsaved state stay as they are.
  const save = async () => {
    setBusy(true);
    try {
      const path = await saveCopy(doc.id);
      if (path) setSaved(path);
    } catch (error) {
      notify(t.backstage.saveFailed(errorText(error)), "error");
    } finally {
      setBusy(false);
    }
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
          <SavedFileActions path={saved} />
        </div>
      )}
    </section>
  );
}
