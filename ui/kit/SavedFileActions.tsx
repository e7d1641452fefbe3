// Open File / Open Folder under a file the app has just written; only the host can open files.
import { insideHost, openSavedFile } from "../document/bridge";
import { errorText } from "../document/errorText";
import { notify } from "../document/toasts";
import { useTexts } from "../i18n";

export function SavedFileActions({ path }: { readonly path: string }) {
  const t = useTexts();
  if (!insideHost) return null;
  const open = (reveal: boolean) => void openSavedFile(path, reveal).catch((error: unknown) => notify(errorText(error), "error"));
  return (
    <div className="bs-result-actions">
      <button type="button" onClick={() => open(false)}>
        {t.backstage.openFile}
      </button>
      <button type="button" onClick={() => open(true)}>
        {t.backstage.openFolder}
      </button>
    </div>
  );
}
