import { useIsDirty } from "../document/annotationStore";
import { useTexts } from "../i18n";
import type { DocumentRecord } from "../document/documentRecord";
import { closeWithGuard, setActiveDocId } from "../document/documents";
import { useDocumentState } from "../document/documentStore";

export function TabBar({ onOpenFile }: { onOpenFile: () => void }) {
  const documents = useDocumentState((s) => s.documents);
  const activeDocId = useDocumentState((s) => s.activeDocId);
  const t = useTexts();
  return (
    <div className="tab-bar" role="tablist" data-doc-tabs>
      {documents.map((doc) => (
        <Tab key={doc.id} doc={doc} active={doc.id === activeDocId} />
      ))}
      <button type="button" className="tab-add icon-button" title={t.tabs.openFile} aria-label={t.tabs.openFile} onClick={onOpenFile}>
        +
      </button>
    </div>
  );
}

function Tab({ doc, active }: { doc: DocumentRecord; active: boolean }) {
  const dirty = useIsDirty(doc.id);
  const t = useTexts();
  return (
    <div
      className={active ? "tab active" : "tab"}
      role="tab"
      aria-selected={active}
      title={doc.path ?? doc.name}
      onClick={() => setActiveDocId(doc.id)}
      onMouseDown={(e) => e.button === 1 && e.preventDefault()}
      onAuxClick={(e) => {
        if (e.button === 1) void closeWithGuard(doc.id);
      }}
    >
      {dirty ? (
        <span className="tab-dirty" title={t.annot.unsaved} aria-label={t.annot.unsaved}>
          ●
        </span>
      ) : (
        <span className="tab-icon" aria-hidden="true">
          ▤
        </span>
      )}
      <span className="tab-name">{doc.name}</span>
      <button
        type="button"
        className="tab-close icon-button"
        title={t.tabs.closeTab}
        aria-label={t.tabs.closeTab}
        onClick={(e) => {
          e.stopPropagation();
          void closeWithGuard(doc.id);
        }}
      >
        ×
      </button>
    </div>
  );
}
