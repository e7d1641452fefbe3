// The page view of the active document: one pane, or two side by side in split view.
import { useEffect, useState } from "react";
import { stopAutoScroll, useAppState } from "../document/appState";
import type { CursorMode, DocumentRecord } from "../document/documentRecord";
import { documentStore, useActiveDoc, useDocumentState } from "../document/documentStore";
import { clampPage } from "./layout";
import { Pane } from "./Pane";
import { TextFlowView } from "./textflow/TextFlowView";
import { goBack, goForward, goToPage, reportPage } from "./viewActions";
import type { NavMode } from "./viewOps";
import "./pageView.css";

export function PageView() {
  const doc = useActiveDoc();
  const cursorMode = useDocumentState((s) => s.cursorMode);
  const nightMode = useAppState((s) => s.nightMode);
  useMouseHistoryButtons();

  useEffect(
    () => () => {
      if (!documentStore.get().activeDocId) stopAutoScroll();
    },
    [],
  );

  if (!doc) return null;
  if (doc.view.contentMode !== "page") return <TextFlowView key={doc.id} doc={doc} nightMode={nightMode} />;
  const id = doc.id;
  return (
    <div className={nightMode ? "nv-workspace nv-night" : "nv-workspace"}>
      <Pane
        key={`${id}:primary`}
        doc={doc}
        primary
        page={doc.currentPage}
        navNonce={doc.navNonce}
        cursorMode={cursorMode}
        nightMode={nightMode}
        onGo={(page, mode) => goToPage(page, mode, id)}
        onReport={(page) => reportPage(id, page)}
      />
      {doc.view.split && (
        <>
          <div className="nv-divider" role="separator" aria-orientation="vertical" />
          <SecondaryPane key={`${id}:secondary`} doc={doc} cursorMode={cursorMode} nightMode={nightMode} />
        </>
      )}
    </div>
  );
}

/** The split view's second pane: its own page and counter, starting at the primary's page. */
function SecondaryPane(props: { doc: DocumentRecord; cursorMode: CursorMode; nightMode: boolean }) {
  const { doc } = props;
  const [nav, setNav] = useState(() => ({ page: doc.currentPage, nonce: 1 }));
  const page = clampPage(nav.page, doc.pageCount);
  return (
    <Pane
      doc={doc}
      primary={false}
      page={page}
      navNonce={nav.nonce}
      cursorMode={props.cursorMode}
      nightMode={props.nightMode}
      onGo={(target: number, _mode?: NavMode) =>
        setNav((n) => ({ page: clampPage(target, doc.pageCount), nonce: n.nonce + 1 }))
      }
      onReport={(target) => setNav((n) => (n.page === target ? n : { ...n, page: target }))}
    />
  );
}

function dialogOpen(): boolean {
  return !!document.querySelector('dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"]');
}

/** Mouse buttons 3 and 4 go back and forward on release; their browser action is suppressed. */
function useMouseHistoryButtons(): void {
  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    };
    const onRelease = (e: MouseEvent) => {
      if (e.button !== 3 && e.button !== 4) return;
      e.preventDefault();
      if (!documentStore.get().activeDocId || dialogOpen()) return;
      if (e.button === 3) goBack();
      else goForward();
    };
    window.addEventListener("mousedown", onPress);
    window.addEventListener("mouseup", onRelease);
    return () => {
      window.removeEventListener("mousedown", onPress);
      window.removeEventListener("mouseup", onRelease);
    };
  }, []);
}
