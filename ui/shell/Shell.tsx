import { useEffect } from "react";
import { useTexts } from "../i18n";
import { PageView } from "../view/PageView";
import { Sidebar } from "../view/sidebar/Sidebar";
import { attachmentsPanel, bookmarksPanel, layersPanel, searchResultsPanel, thumbnailsPanel } from "../view/sidebar/panels";
import { commentsPanel } from "../annotations/comments/commentsPanel";
import { installSidebarKeys } from "../view/sidebar/sidebarKeys";
import { useAppState } from "../document/appState";
import { openFromFile } from "../document/documents";
import { useDocumentState } from "../document/documentStore";
import { Backstage } from "./backstage/Backstage";
import { openBackstage, useBackstage } from "./backstage/backstageStore";
import { HomeScreen } from "./home/HomeScreen";
import { Ribbon } from "./ribbon/Ribbon";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { StatusBar } from "./statusbar/StatusBar";
import { installKeyboard } from "./keyboard";
import { PasswordPrompt } from "./PasswordPrompt";
import { SecurityDialog } from "../security/SecurityDialog";
import { PagesDialogs } from "../pages/PagesDialogs";
import { OcrDialogs } from "../convert/ocr/OcrDialog";
import { PrintDialog } from "../print/PrintDialog";
import { installSecurity } from "../security/install";
import { installSigning } from "../signing/install";
import { SaveGuardDialog } from "../signing/SaveGuardDialog";
import { SigningDialogs } from "../signing/SigningDialogs";
import { signaturesPanel } from "../signing/signaturesPanel";
import { installAnnotationTools } from "../annotations/install";
import { AnnotationChrome } from "../annotations/layer/SelectionPopup";
import { ReadModeBar } from "./ReadModeBar";
import { draggingStore, startShell } from "./startup";
import { useStore } from "../document/store";
import { TabBar } from "./TabBar";
import { Toasts } from "./Toasts";
import { UpdateNotice } from "../update/UpdateNotice";
import "./shell.css";

// The sidebar's tabs, in their order on the rail.
const sidebarPanels = [thumbnailsPanel, bookmarksPanel, searchResultsPanel, commentsPanel, attachmentsPanel, layersPanel, signaturesPanel];

export function Shell() {
  useEffect(() => {
    const stopShell = startShell();
    const stopKeys = installKeyboard();
    const stopAnnotationTools = installAnnotationTools();
    const stopSidebarKeys = installSidebarKeys();
    const stopSecurity = installSecurity();
    const stopSigning = installSigning();
    return () => {
      stopSigning();
      stopSecurity();
      stopSidebarKeys();
      stopAnnotationTools();
      stopKeys();
      stopShell();
    };
  }, []);
  const hasDocument = useDocumentState((s) => s.activeDocId !== null);
  const readMode = useAppState((s) => s.readMode || s.fullscreen);
  const sidebarOpen = useDocumentState((s) => s.isSidebarOpen);
  const backstage = useBackstage((s) => s.open);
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
      className="shell"
      onDragOver={(e) => {
        // Only files open; a bookmark or text dragged inside the window is not an open.
        if (!e.dataTransfer.types.includes("Files")) return;
        e.preventDefault();
        draggingStore.set(true);
      }}
      onDragLeave={(e) => e.currentTarget === e.target && draggingStore.set(false)}
      onDrop={onDrop}
    >
      {/* The backstage covers the frame instead of replacing it, so the page view keeps its place. */}
      <div className="frame">
        <div className="frame-content" inert={backstage}>
          {!(hasDocument && readMode) && <Ribbon />}
          {hasDocument && !readMode && <TabBar onOpenFile={() => openBackstage("open")} />}
          <main className="workspace">
            {hasDocument && sidebarOpen && !readMode && <Sidebar panels={sidebarPanels} />}
            {hasDocument ? <PageView /> : <HomeScreen />}
            {dragging && (
              <div className="drop-overlay" aria-hidden="true">
                {hasDocument ? t.app.dropNewTab : t.home.dropToOpen}
              </div>
            )}
          </main>
        </div>
        {backstage && <Backstage />}
      </div>
      {!(hasDocument && readMode) && <StatusBar />}
      {hasDocument && readMode && <ReadModeBar />}
      <UpdateNotice />
      <Toasts />
      <AnnotationChrome />
      <PasswordPrompt />
      <SecurityDialog />
      <PagesDialogs />
      <OcrDialogs />
      <SaveGuardDialog />
      <SigningDialogs />
      <PrintDialog />
      <ShortcutsDialog />
    </div>
  );
}
