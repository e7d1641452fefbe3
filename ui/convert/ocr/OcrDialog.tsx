// Recognize Text (OCR): pages, skipping pages with text, language, progress and cancel. Closing
// the dialog, or switching to another document, cancels a run.
import { useEffect, useRef, useState } from "react";
import { useDocumentState } from "../../document/documentStore";
import { findDoc } from "../../document/documentStore";
import { errorText } from "../../document/errorText";
import { parsePageRange } from "../../document/pageRange";
import { useTextTable } from "../../i18n";
import type { OcrLanguage } from "./ocrEngine";
import { runOcr, type OcrStatus } from "./ocrActions";
import { closeOcrDialog, useOcrDialog } from "./ocrDialogStore";
import { ocrTexts } from "./ocrTexts";
import "./ocr.css";

type Mode = "current" | "all" | "range";
const LANGUAGES: readonly OcrLanguage[] = ["vie+eng", "eng", "vie"];

function Dialog({ docId }: { docId: string }) {
  const t = useTextTable(ocrTexts);
  const record = findDoc(docId)!;
  const [mode, setMode] = useState<Mode>(record.pageCount > 1 ? "all" : "current");
  const [text, setText] = useState("");
  const [skip, setSkip] = useState(true);
  const [language, setLanguage] = useState<OcrLanguage>("vie+eng");
  const [busy, setBusy] = useState(false);
  const [committed, setCommitted] = useState(false);
  const [status, setStatus] = useState<OcrStatus | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const run = useRef<AbortController | null>(null);
  const form = useRef<HTMLFormElement>(null);

  // Unmounting (closing, or another document becoming active) cancels a run still going.
  useEffect(() => {
    form.current?.focus();
    return () => run.current?.abort();
  }, []);

  const pages =
    mode === "current" ? [record.currentPage] : mode === "all" ? Array.from({ length: record.pageCount }, (_, i) => i + 1) : parsePageRange(text, record.pageCount);
  const invalid = mode === "range" && pages === null;

  const start = async () => {
    if (busy) return;
    if (!pages) {
      setProblem(t.rangeInvalid);
      return;
    }
    const controller = new AbortController();
    run.current = controller;
    setBusy(true);
    setCommitted(false);
    setProblem(null);
    try {
      const outcome = await runOcr(docId, { pages, skipPagesWithText: skip, language }, controller.signal, {
        onStatus: (s) => !controller.signal.aborted && setStatus(s),
        onCommit: () => setCommitted(true),
      });
      if (outcome.kind === "done") return closeOcrDialog();
      if (outcome.kind === "allHaveText") setProblem(t.allHaveText);
      if (outcome.kind === "noWords") setProblem(t.noWords);
    } catch (error) {
      if (controller.signal.aborted || (error instanceof Error && error.name === "AbortError")) setProblem(t.cancelled);
      else setProblem(t.failed(errorText(error)));
    } finally {
      if (run.current === controller) run.current = null;
      setBusy(false);
      setStatus(null);
    }
  };

  const close = () => {
    if (!busy) closeOcrDialog();
  };
  const choice = (value: Mode, label: string) => (
    <label className="check">
      <input type="radio" name="ocr-pages" checked={mode === value} disabled={busy} onChange={() => setMode(value)} />
      {label}
    </label>
  );
  const percent = status?.fraction == null ? null : Math.max(2, Math.round(status.fraction * 100));

  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        ref={form}
        tabIndex={-1}
        className="modal ocr-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t.title}
        aria-busy={busy}
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          e.stopPropagation();
          close();
        }}
        onSubmit={(e) => {
          e.preventDefault();
          void start();
        }}
      >
        <header>
          <h2>{t.title}</h2>
          <button type="button" className="icon-button" aria-label={t.close} title={t.close} disabled={busy} onClick={close}>
            ×
          </button>
        </header>
        <fieldset>
          <legend>{t.pages}</legend>
          {choice("current", t.current(record.currentPage))}
          {choice("all", t.all(record.pageCount))}
          <span className="ocr-range">
            {choice("range", t.range)}
            <input
              type="text"
              aria-label={t.range}
              aria-invalid={invalid}
              className={invalid ? "invalid" : ""}
              placeholder={t.rangePlaceholder}
              value={text}
              disabled={busy}
              onFocus={() => setMode("range")}
              onChange={(e) => {
                setMode("range");
                setText(e.currentTarget.value);
              }}
            />
          </span>
        </fieldset>
        <label className="check">
          <input type="checkbox" checked={skip} disabled={busy} onChange={(e) => setSkip(e.currentTarget.checked)} />
          {t.skip}
        </label>
        <label>
          {t.language}
          <select value={language} disabled={busy} onChange={(e) => setLanguage(e.currentTarget.value as OcrLanguage)}>
            {LANGUAGES.map((code) => (
              <option key={code} value={code}>
                {t.languages[code]}
              </option>
            ))}
          </select>
        </label>
        <p className="ocr-hint">{t.hint}</p>
        {status && (
          <div className="ocr-progress" role="status">
            <span>{status.text}</span>
            {percent === null ? <progress max={1} /> : <progress value={percent} max={100} />}
          </div>
        )}
        {problem && (
          <p role="alert" className="error-text">
            {problem}
          </p>
        )}
        <footer>
          {busy ? (
            <button type="button" disabled={committed} onClick={() => run.current?.abort()}>
              {t.cancel}
            </button>
          ) : (
            <button type="button" onClick={closeOcrDialog}>
              {t.close}
            </button>
          )}
          <button type="submit" className="primary" disabled={busy || invalid}>
            {t.recognize}
          </button>
        </footer>
      </form>
    </div>
  );
}

/** The dialog of the active document, closed when another document becomes active. */
export function OcrDialogs() {
  const open = useOcrDialog();
  const activeId = useDocumentState((s) => s.activeDocId);
  useEffect(() => {
    if (open && open.docId !== activeId) closeOcrDialog();
  }, [open, activeId]);
  if (!open || open.docId !== activeId || !findDoc(open.docId)) return null;
  return <Dialog key={open.nonce} docId={open.docId} />;
}
