import { useEffect } from "react";
import { useTexts } from "../i18n";
import { PageView } from "../view/PageView";
import { useAppState } from "./appState";
import { openFromFile } from "./documents";
import { useDocumentState } from "./documentStore";
import { installKeyboard } from "./keyboard";
import { PasswordPrompt } from "./PasswordPrompt";
import { ReadModeBar } from "./ReadModeBar";
import { draggingStore, showOpenDialog, startShell } from "./startup";
import { useStore } from "./store";
import { TabBar } from "./TabBar";
import { Toasts } from "./Toasts";
import "./shell.css";

export function Shell() {
  useEffect(() => {
    const stopShell = startShell();
    const stopKeys = installKeyboard();
    return () => {
      stopKeys();
      stopShell();
    };
  }, []);
  const hasDocument = useDocumentState((s) => s.activeDocId !== null);
  const readMode = useAppState((s) => s.readMode || s.fullscreen);
  const theme = useAppState((s) => s.theme);
  const dragging = useStore(draggingStore, (d) => d);
  const t = useTexts();

  // Files dropped inside the page arrive as file objects rather than host paths.
  const onDrop = (e: React.DragEvent) => {
    e.preventDefault();
    draggingStore.set(false);
    for (const file of e.dataTransfer.files) {
      if (file.name.toLowerCase().endsWith(".pdf") || file.type === "application/pdf") {
        void openFromFile(file).catch(() => undefined);
      }
    }
  };

  return (
    <div
      className={`shell theme-${theme}`}
      onDragOver={(e) => {
        e.preventDefault();
        draggingStore.set(true);
      }}
      onDragLeave={(e) => e.currentTarget === e.target && draggingStore.set(false)}
      onDrop={onDrop}
    >
      {hasDocument && !readMode && <TabBar onOpenFile={() => void showOpenDialog()} />}
      <main className="workspace">
        {hasDocument ? <PageView /> : <Welcome />}
        {dragging && (
          <div className="drop-overlay" aria-hidden="true">
            {hasDocument ? t.app.dropNewTab : t.home.dropToOpen}
          </div>
        )}
      </main>
      {hasDocument && readMode && <ReadModeBar />}
      <Toasts />
      <PasswordPrompt />
    </div>
  );
}

/** Until the home screen arrives: open a file or drop one. */
function Welcome() {
  const t = useTexts();
  return (
    <div className="welcome">
      <img src="/icon.svg" alt="" width={96} height={96} />
      <h1>Nivra PDF Reader</h1>
      <button type="button" className="primary" title={t.home.openFileTitle} onClick={() => void showOpenDialog()}>
        {t.home.openFile}
      </button>
      <p>{t.home.emptyText}</p>
    </div>
  );
}
