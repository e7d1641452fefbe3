// The backstage's Convert page: format cards, the Word mode, the scan warning, progress with
// cancel, then save-as and the saved-result box. Leaving the page cancels a running conversion.
import { useEffect, useRef, useState } from "react";
import { saveFile } from "../document/bridge";
import type { DocumentRecord } from "../document/documentRecord";
import { errorText } from "../document/errorText";
import { notify } from "../document/toasts";
import { useTexts } from "../i18n";
import type { Progress } from "./convertActions";
import { chooseConvertFormat, chooseWordMode, convertFormats, useConvertChoice } from "./convertStore";
import { SavedFileActions } from "../kit/SavedFileActions";
import "./convert.css";

interface Saved {
  readonly path: string;
  readonly notes: readonly string[];
}

export function ConvertPage({ doc }: { doc: DocumentRecord }) {
  const t = useTexts();
  const choice = useConvertChoice();
  const [scanned, setScanned] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [saved, setSaved] = useState<Saved | null>(null);
  const running = useRef<AbortController | null>(null);

  useEffect(() => {
    let live = true;
    setScanned(false);
    void import("./pdfRenderService").then(({ looksScanned }) => looksScanned(doc.pdfDoc)).then((s) => live && setScanned(s));
    return () => {
      live = false;
    };
  }, [doc.pdfDoc]);

  useEffect(() => () => running.current?.abort(), []);

  const label = t.convert.formats[choice.format].label;
  const busy = progress !== null;

  const convert = async () => {
    const controller = new AbortController();
    running.current = controller;
    setSaved(null);
    setProgress({ text: t.backstage.preparing, percent: 0 });
    try {
      const { runConversion } = await import("./convertActions");
      const outcome = await runConversion(doc.pdfDoc, doc.name, choice, controller.signal, setProgress);
      if (controller.signal.aborted) return;
      setProgress({ text: t.backstage.chooseSaveLocation, percent: 100 });
      const path = await saveFile(outcome.fileName, new Uint8Array(await outcome.blob.arrayBuffer()));
      if (path) setSaved({ path, notes: outcome.notes });
    } catch (error) {
      if (!(error instanceof Error && error.name === "AbortError")) notify(t.backstage.convertFailed(label, errorText(error)), "error");
    } finally {
      if (running.current === controller) running.current = null;
      setProgress(null);
    }
  };

  const hint = choice.format === "docx" && choice.wordMode === "exact" ? t.backstage.wordExactHint : t.convert.formats[choice.format].hint;

  return (
    <section className="bs-page-body" data-convert-page="">
      <h2>{t.backstage.convertTitle}</h2>
      <p>{t.backstage.convertLead(doc.name, doc.pageCount)}</p>
      <fieldset className="cv-formats" role="radiogroup" aria-label={t.backstage.formatLabel} disabled={busy}>
        <legend>{t.backstage.formatLabel}</legend>
        {convertFormats.map((format) => (
          <label key={format} className={format === choice.format ? "cv-card on" : "cv-card"}>
            <input type="radio" name="cv-format" checked={format === choice.format} onChange={() => chooseConvertFormat(format)} />
            <span>{t.convert.formats[format].label}</span>
          </label>
        ))}
      </fieldset>
      {choice.format === "docx" && (
        <fieldset className="cv-modes" disabled={busy}>
          {(["editable", "exact"] as const).map((mode) => (
            <label key={mode}>
              <input type="radio" name="cv-word-mode" checked={choice.wordMode === mode} onChange={() => chooseWordMode(mode)} />{" "}
              <strong>{mode === "editable" ? t.backstage.wordEditable : t.backstage.wordExact}</strong>
              {mode === "editable" ? t.backstage.wordEditableDesc : t.backstage.wordExactDesc}
            </label>
          ))}
        </fieldset>
      )}
      <p className="cv-hint">{hint}</p>
      {scanned && choice.format !== "pptx" && (
        <p className="cv-warning" role="note">
          {t.backstage.scannedWarn(choice.format === "docx")}
        </p>
      )}
      {progress ? (
        <div className="cv-progress" role="status">
          <span>{progress.text}</span>
          <progress value={progress.percent} max={100} />
          <div>
            <button type="button" onClick={() => running.current?.abort()}>
              {t.common.cancel}
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="primary" onClick={() => void convert()}>
          {t.backstage.convertAndSave(label)}
        </button>
      )}
      {saved && (
        <div className="bs-result" role="status">
          <strong>{t.backstage.saved}</strong>
          <div className="bs-result-path">{saved.path}</div>
          {saved.notes.map((note) => (
            <p key={note} className="cv-note cv-warning">
              {note}
            </p>
          ))}
          <SavedFileActions path={saved.path} />
        </div>
      )}
    </section>
  );
}
