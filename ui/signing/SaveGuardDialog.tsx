// The signed-document question. Cancel has the focus, so Enter and Escape both keep the file.
import { useEffect, useRef } from "react";
import { useStore } from "../document/store";
import { signingTexts, useTextTable } from "../i18n";
import { guardQuestion } from "./guardQuestion";
import "./signatures.css";

export function SaveGuardDialog() {
  const question = useStore(guardQuestion, (q) => q);
  const t = useTextTable(signingTexts);
  const cancelButton = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelButton.current?.focus(), [question]);
  if (!question) return null;
  const { answer } = question;
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && answer("cancel")}>
      <div
        className="modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="nv-guard-title"
        aria-describedby="nv-guard-text"
        data-save-guard
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            answer("cancel");
          }
        }}
      >
        <header>
          <h2 id="nv-guard-title">{t.guardTitle}</h2>
        </header>
        <p id="nv-guard-text" className="nv-guard-text">
          {question.text}
        </p>
        {question.offerSaveAs && <p className="nv-guard-hint">{t.guardSaveAsHint}</p>}
        <footer>
          {question.offerSaveAs && (
            <button type="button" data-guard="saveAs" onClick={() => answer("saveAs")}>
              {t.guardSaveAs}
            </button>
          )}
          <button type="button" data-guard="save" onClick={() => answer("save")}>
            {t.guardSave}
          </button>
          <button type="button" className="primary" data-guard="cancel" ref={cancelButton} onClick={() => answer("cancel")}>
            {t.guardCancel}
          </button>
        </footer>
      </div>
    </div>
  );
}
