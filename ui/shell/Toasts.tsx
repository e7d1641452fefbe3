import { useTexts } from "../i18n";
import { useDocumentState } from "./documentStore";
import { dismissToast, useToasts } from "./toasts";

export function Toasts() {
  const toasts = useToasts();
  const loadingName = useDocumentState((s) => s.loadingName);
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
      {loadingName && (
        <div className="toast toast-busy" role="status">
          <span className="spinner" aria-hidden="true" />
          <span>{loadingName}</span>
        </div>
      )}
    </div>
  );
}
