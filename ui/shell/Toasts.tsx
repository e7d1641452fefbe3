import { useTexts } from "../i18n";
import { useDocumentState } from "../document/documentStore";
import { dismissToast, useToasts } from "../document/toasts";

export function Toasts() {
  const toasts = useToasts();
  const busy = useDocumentState((s) => s.busy);
  const t = useTexts();
  return (
    <div className="toasts">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast toast-${toast.kind}`} role={toast.kind === "error" ? "alert" : "status"}>
          <span>{toast.text}</span>
          <button type="button" className="icon-button" title={t.toast.close} aria-label={t.toast.close} onClick={() => dismissToast(toast.id)}>
            ×
          </button>
        </div>
      ))}
      {busy.map((b) => (
        <div key={b.key} className="toast toast-busy" role="status">
          <span className="spinner" aria-hidden="true" />
          <span>{b.text}</span>
        </div>
      ))}
    </div>
  );
}
