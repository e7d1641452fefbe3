// Connects the shell to the host at start: opened files, drops, closing, the window title.
import { errorText } from "../document/errorText";
import { annotations } from "../document/annotationStore";
import { startDocumentCore } from "../document/install";
import { texts } from "../i18n";
import * as viewActions from "../view/viewActions";
import { searchStore } from "../view/search/searchState";
import { appState, followDesktopTheme } from "../document/appState";
import { closeBackstage } from "./backstage/backstageStore";
import { leaveDocumentModes } from "./viewModes";
import {
  askDialog,
  exitApp,
  insideHost,
  onCloseRequested,
  onDragDrop,
  onOpenedFile,
  openFileDialog,
  setWindowTitle,
  takeOpenedFiles,
} from "../document/bridge";
import { intakePaths, openFromFile, registerPasswordPrompt, trackReadingPosition } from "../document/documents";
import { activeDoc, documentStore, setError } from "../document/documentStore";
import { addOpenedPaths, readOpenedPaths, subscribeOpenedPaths, type OpenedPaths } from "../document/openedPaths";
import { askPassword } from "./PasswordPrompt";
import { createStore } from "../document/store";
import { notify } from "../document/toasts";

declare global {
  // Set by the host only when it runs under automation, and by the test pages.
  var __nivraAutomation: boolean | undefined;
  // The paths the host handed over, in order; read by the end-to-end tests.
  var __nivraOpenedPaths: OpenedPaths | undefined;
  // The stores and view actions, for end-to-end tests, flows and benchmarks.
  var __nivra:
    | {
        documentStore: typeof documentStore;
        appState: typeof appState;
        viewActions: typeof viewActions;
        searchStore: typeof searchStore;
      }
    | undefined;
}

export const productName = "Nivra PDF Reader";

/** True while files are dragged over the window. */
export const draggingStore = createStore(false);

const notifyError = (text: string) => notify(text, "error");

function receivePaths(paths: readonly string[]): void {
  addOpenedPaths(paths);
  intakePaths(paths, notifyError);
}

export function windowTitleFor(name: string | undefined): string {
  return name ? `${name} - ${productName}` : productName;
}

/** The open-file dialog, or a file picker outside the host; `beforeOpening` runs once files were chosen. */
export async function showOpenDialog(beforeOpening?: () => void): Promise<void> {
  const t = texts();
  if (!insideHost) {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = ".pdf,application/pdf";
    input.multiple = true;
    input.onchange = () => {
      if (input.files?.length) beforeOpening?.();
      for (const file of input.files ?? []) void openFromFile(file).catch(() => undefined);
    };
    input.click();
    return;
  }
  try {
    const paths = await openFileDialog({
      multiple: true,
      directory: false,
      title: t.dialogs.openTitle,
      filters: [
        { name: t.dialogs.pdfFiles, extensions: ["pdf"] },
        { name: t.dialogs.allFiles, extensions: ["*"] },
      ],
    });
    if (paths.length > 0) beforeOpening?.();
    intakePaths(paths, notifyError);
  } catch (error) {
    notifyError(t.app.openDialogFailed(errorText(error)));
  }
}

/** With unsaved work anywhere, asks whether to quit anyway; true when quitting may go on. */
export async function confirmQuit(): Promise<boolean> {
  if (annotations.dirtyDocs().length === 0) return true;
  const t = texts();
  return askDialog(t.annot.askQuit, {
    title: t.annot.askSaveTitle,
    kind: "warning",
    okLabel: t.annot.btnQuit,
    cancelLabel: t.annot.btnCancel,
  });
}

/** The backstage's Exit: the same question as closing the window, then the process ends. */
export async function exitWithGuard(): Promise<void> {
  if (await confirmQuit()) await exitApp(0);
}

/** Starts the shell; returns a function that undoes every subscription. */
export function startShell(): () => void {
  // Tests and benchmarks reach into the running app; a normal run offers no such door.
  const automated = globalThis.__nivraAutomation === true;
  const mirror = (paths: OpenedPaths) => {
    if (automated) globalThis.__nivraOpenedPaths = paths;
  };
  mirror(readOpenedPaths());
  if (automated) globalThis.__nivra = { documentStore, appState, viewActions, searchStore };
  registerPasswordPrompt(askPassword);
  const stopCore = startDocumentCore();

  let title = "";
  let hadDocument = false;
  let activeId = documentStore.get().activeDocId;
  const onDocuments = () => {
    const state = documentStore.get();
    if (state.error) {
      notifyError(state.error);
      setError(null);
    }
    const next = windowTitleFor(activeDoc(state)?.name);
    if (next !== title) {
      title = next;
      if (insideHost) void setWindowTitle(next);
      else if (typeof document !== "undefined") document.title = next;
    }
    if (state.activeDocId !== activeId) {
      activeId = state.activeDocId;
      closeBackstage();
    }
    const hasDocument = !!state.activeDocId;
    if (hadDocument && !hasDocument) leaveDocumentModes();
    hadDocument = hasDocument;
  };
  onDocuments();

  const stops = [
    subscribeOpenedPaths(mirror),
    documentStore.subscribe(onDocuments),
    trackReadingPosition(),
    onOpenedFile((path) => receivePaths([path])),
    onDragDrop((event) => {
      draggingStore.set(event.type === "enter" || event.type === "over");
      if (event.type === "drop") receivePaths(event.paths);
    }),
    onCloseRequested(async (event) => {
      if (!(await confirmQuit())) event.preventDefault();
    }),
    followDesktopTheme(),
  ];
  void takeOpenedFiles().then(receivePaths);
  return () => {
    stops.forEach((stop) => stop());
    registerPasswordPrompt(null);
    stopCore();
  };
}
