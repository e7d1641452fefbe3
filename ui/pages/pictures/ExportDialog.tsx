// Export Pages as Images: range, format and resolution, with progress and cancel.
import { useRef, useState } from "react";
import { findDoc } from "../../document/documentStore";
import { errorText } from "../../document/errorText";
import { parsePageRange } from "../../document/pageRange";
import { useTextTable } from "../../i18n";
import { PagesModal } from "../PagesModal";
import type { PictureFormat } from "../export/pageExport";
import { closePicturesDialog, exportAndSave } from "./picturesActions";
import { picturesTexts } from "./picturesTexts";

type Mode = "current" | "all" | "range";

export function ExportDialog({ docId }: { docId: string }) {
  const x = useTextTable(picturesTexts);
  const record = findDoc(docId)!;
  const [mode, setMode] = useState<Mode>("current");
  const [text, setText] = useState("");
  const [format, setFormat] = useState<PictureFormat>("png");
  const [dpi, setDpi] = useState(150);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<{ text: string; fraction: number } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const cancel = useRef(false);

  const pages =
    mode === "current" ? [record.currentPage] : mode === "all" ? Array.from({ length: record.pageCount }, (_, i) => i + 1) : parsePageRange(text, record.pageCount);
  const invalid = mode === "range" && pages === null;

  const run = async () => {
    if (busy) return;
    if (!pages) {
      setProblem(x.rangeInvalid);
      return;
    }
    setBusy(true);
    setProblem(null);
    cancel.current = false;
    try {
      const saved = await exportAndSave(docId, { pages, format, dpi }, (t, fraction) => setStatus({ text: t, fraction }), () => cancel.current);
      if (saved) closePicturesDialog();
    } catch (error) {
      if (error instanceof Error && error.name === "AbortError") setProblem(x.cancelled);
      else if (error instanceof Error && error.message === "ZIP_TOO_LARGE") setProblem(x.exportFailed(x.zipTooLarge));
      else setProblem(x.exportFailed(errorText(error)));
    } finally {
      setBusy(false);
      setStatus(null);
    }
  };

  const choice = (value: Mode, label: string) => (
    <label className="check">
      <input type="radio" name="export-range" checked={mode === value} disabled={busy} onChange={() => setMode(value)} />
      {label}
    </label>
  );

  return (
    <PagesModal
      title={x.exportTitle}
      className="export-dialog"
      closeLabel={x.close}
      busy={busy}
      onClose={closePicturesDialog}
      onSubmit={() => void run()}
      footer={
        <>
          <button
            type="button"
            onClick={() => {
              if (busy) cancel.current = true;
              else closePicturesDialog();
            }}
          >
            {x.cancel}
          </button>
          <button type="submit" className="primary" disabled={busy || invalid}>
            {x.export}
          </button>
        </>
      }
    >
      <fieldset className="pages-choice">
        {choice("current", x.current(record.currentPage))}
        {choice("all", x.all(record.pageCount))}
        {choice("range", x.pages)}
        <input
          type="text"
          aria-label={x.pages}
          aria-invalid={invalid}
          className={invalid ? "invalid" : ""}
          title={invalid ? x.rangeInvalid : undefined}
          placeholder={x.rangePlaceholder}
          value={text}
          disabled={busy}
          onFocus={() => setMode("range")}
          onChange={(e) => {
            setMode("range");
            setText(e.currentTarget.value);
          }}
        />
      </fieldset>
      <fieldset className="pages-choice">
        <legend>{x.format}</legend>
        {(["png", "jpg"] as const).map((f) => (
          <button key={f} type="button" className={format === f ? "on" : ""} aria-pressed={format === f} disabled={busy} onClick={() => setFormat(f)}>
            {f.toUpperCase()}
          </button>
        ))}
      </fieldset>
      <label>
        {x.resolution}
        <select value={dpi} disabled={busy} onChange={(e) => setDpi(Number(e.currentTarget.value))}>
          {[72, 150, 300].map((d) => (
            <option key={d} value={d}>
              {x.dpi(d)}
            </option>
          ))}
        </select>
      </label>
      {pages && pages.length > 1 && <p className="pages-hint">{x.zipHint}</p>}
      {status && (
        <div className="export-progress" role="status">
          <span>{status.text}</span>
          <progress value={status.fraction} max={1} />
        </div>
      )}
      {problem && (
        <p role="alert" className="error-text">
          {problem}
        </p>
      )}
    </PagesModal>
  );
}
