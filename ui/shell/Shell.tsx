import { useEffect } from "react";
import { useTexts } from "../i18n";
import { Sidebar } from "../view/sidebar/Sidebar";
import { attachmentsPanel, bookmarksPanel, layersPanel, searchResultsPanel, thumbnailsPanel } from "../view/sidebar/panels";
import { commentsPanel } from "../annotations/comments/commentsPanel";
import { installSidebarKeys } from "../view/sidebar/sidebarKeys";
import { useAppState } from "../document/appState";
import { openFromFile } from "../document/documents";
import { useDocumentState } from "../document/documentStore";
import { openBackstage, useBackstage } from "./backstage/backstageStore";
import { HomeScreen } from "./home/HomeScreen";
import { Ribbon } from "./ribbon/Ribbon";
import { useShortcutsOpen } from "./shortcutsStore";
import { StatusBar } from "./statusbar/StatusBar";
import { installKeyboard } from "./keyboard";
import { PasswordPrompt } from "./PasswordPrompt";
import { installSecurity } from "../security/install";
import { installSigning } from "../signing/install";
import { guardQuestion } from "../signing/guardQuestion";
import { signaturesPanel } from "../signing/signaturesPanel";
import { installAnnotationTools } from "../annotations/install";
import { lazyPart, loadOnFirstUse } from "../kit/loadOnFirstUse";
import { securityDialogStore } from "../security/securityDialogStore";
import { marksDialogStore } from "../pages/marks/marksActions";
import { picturesDialogStore } from "../pages/pictures/picturesActions";
import { ocrDialogStore } from "../convert/ocr/ocrDialogStore";
import { printDialogStore } from "../print/printDialogStore";
import { signUi } from "../signing/signSession";
import { draggingStore, startShell } from "./startup";
import { useStore } from "../document/store";
import { Toasts } from "./Toasts";
import { markStartup } from "../document/startupMarks";
import "./shell.css";

markStartup("script");

// The page view loads with the first document; the home screen needs none of it.
const PageView = lazyPart(() => import("../view/PageView").then((m) => m.PageView));
const TabBar = lazyPart(() => import("./TabBar").then((m) => m.TabBar));
const ReadModeBar = lazyPart(() => import("./ReadModeBar").then((m) => m.ReadModeBar));
const AnnotationChrome = loadOnFirstUse(
  () => import("../annotations/layer/SelectionPopup").then((m) => m.AnnotationChrome),
  () => useDocumentState((s) => s.activeDocId !== null),
);
const ShortcutsDialog = loadOnFirstUse(() => import("./ShortcutsDialog").then((m) => m.ShortcutsDialog), useShortcutsOpen);
// The update notice arrives after the home screen; its first check waits 5 s anyway.
const UpdateNotice = lazyPart(() => import("../update/UpdateNotice").then((m) => m.UpdateNotice));
const Backstage = lazyPart(() => import("./backstage/Backstage").then((m) => m.Backstage));

// Dialogs load with their first opening; start-up carries only the stores that open them.
const SecurityDialog = loadOnFirstUse(
  () => import("../security/SecurityDialog").then((m) => m.SecurityDialog),
  () => useStore(securityDialogStore, (s) => s !== null),
);
const PagesDialogs = loadOnFirstUse(
  () => import("../pages/PagesDialogs").then((m) => m.PagesDialogs),
  () => {
    const marks = useStore(marksDialogStore, (s) => s !== null);
    const pictures = useStore(picturesDialogStore, (s) => s !== null);
    return marks || pictures;
  },
);
const OcrDialogs = loadOnFirstUse(
  () => import("../convert/ocr/OcrDialog").then((m) => m.OcrDialogs),
  () => useStore(ocrDialogStore, (s) => s !== null),
);
const PrintDialog = loadOnFirstUse(
  () => import("../print/PrintDialog").then((m) => m.PrintDialog),
  () => useStore(printDialogStore, (s) => s !== null),
);
const SaveGuardDialog = loadOnFirstUse(
  () => import("../signing/SaveGuardDialog").then((m) => m.SaveGuardDialog),
  () => useStore(guardQuestion, (q) => q !== null),
);
const SigningDialogs = loadOnFirstUse(
  () => import("../signing/SigningDialogs").then((m) => m.SigningDialogs),
  () => useStore(signUi, (s) => s.target !== null || s.creating || s.addingPicture),
);

// The sidebar's tabs, in their order on the rail.
const sidebarPanels = [thumbnailsPanel, bookmarksPanel, searchResultsPanel, commentsPanel, attachmentsPanel, layersPanel, signaturesPanel];

export function Shell() {
  useEffect(() => {
    markStartup("render");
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
