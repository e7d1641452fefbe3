// The print dialog: printer, pages, sizing and a live preview of each sheet, printing directly
// through the host, or through the system's dialog outside it.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as bridge from "../document/bridge";
import type { PageLayout, PrinterCaps, PrinterInfo } from "../document/bridge";
import { annotations } from "../document/annotationStore";
import { findDoc, useDocumentState } from "../document/documentStore";
import type { DocumentRecord } from "../document/documentRecord";
import { errorText } from "../document/errorText";
import { loadEngineDocument, type EngineDocument } from "../document/pdfEngine";
import { bytesWithItems } from "../document/saving";
import { useStore } from "../document/store";
import { notify } from "../document/toasts";
import { isComposing } from "../document/keys";
import { printTexts, useTextTable } from "../i18n";
import { closePrintDialog, printDialogStore, type OpenPrintDialog } from "./printDialogStore";
import {
  fallbackLayout,
  hostSettings,
  rangeInvalid,
  selectPages,
  usableLayout,
  clampCopies,
  type RangeChoice,
} from "./printOps";
import { drawPreview } from "./printPreview";
import { printDirect } from "./printRun";
import { printWithSystemDialog } from "./systemPrint";
import { loadPrintSettings, savePrintSettings, type StoredPrintSettings } from "./printSettings";
import "./print.css";

export function PrintDialog() {
  const open = useStore(printDialogStore, (s) => s);
  const docOpen = useDocumentState((s) => !!open && s.documents.some((d) => d.id === open.docId));
  useEffect(() => {
    if (open && !docOpen) closePrintDialog();
  }, [open, docOpen]);
  return open && docOpen ? <PrintDialogBody key={open.nonce} open={open} /> : null;
}

const NO_CAPS: PrinterCaps = { papers: [], defaultPaper: null, defaultOrientation: 1, duplex: false, color: true };

type PrintDoc = { readonly doc: EngineDocument; readonly temporary: boolean } | { readonly failed: string };

/** The document to print: with "markups" and pending items, a copy with them written in. */
function usePrintDocument(record: DocumentRecord, markups: boolean): PrintDoc | null {
  const [state, setState] = useState<PrintDoc | null>(null);
  useEffect(() => {
    const items = annotations.list(record.id);
    if (!markups || items.length === 0) {
      setState({ doc: record.pdfDoc, temporary: false });
      return;
    }
    let live = true;
    let built: EngineDocument | null = null;
    setState(null);
    void (async () => {
      try {
        const bytes = await bytesWithItems(record, items);
        built = await loadEngineDocument(bytes, record.password);
        if (live) setState({ doc: built, temporary: true });
        else void built.loadingTask.destroy().catch(() => undefined);
      } catch (e) {
        if (live) setState({ failed: errorText(e) });
      }
    })();
    return () => {
      live = false;
      if (built) void built.loadingTask.destroy().catch(() => undefined);
    };
  }, [record.id, record.pdfDoc, markups]);
  return state;
}

function PrintDialogBody({ open }: { open: OpenPrintDialog }) {
  const x = useTextTable(printTexts);
  const record = findDoc(open.docId)!;
  const inHost = bridge.insideHost;
  const [s, setS] = useState<StoredPrintSettings>(loadPrintSettings);
  const change = (patch: Partial<StoredPrintSettings>) => setS((v) => ({ ...v, ...patch }));
  const [copiesText, setCopiesText] = useState(String(s.copies));
  const [customText, setCustomText] = useState(String(s.customScale));
  const [range, setRange] = useState<RangeChoice>("all");
  const [rangeText, setRangeText] = useState("");
  const [printers, setPrinters] = useState<PrinterInfo[] | null>(null);
  const [printer, setPrinter] = useState<string | null>(null);
  const [caps, setCaps] = useState<PrinterCaps | null>(null);
  const [paperId, setPaperId] = useState<number | null>(null);
  const [hostLayout, setHostLayout] = useState<PageLayout | null>(null);
  const [propsCounter, setPropsCounter] = useState(0);
  const [sheet, setSheet] = useState(0);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const cancelFlag = useRef(false);
  const dialog = useRef<HTMLFormElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const busy = progress !== null;
  const printDoc = usePrintDocument(record, s.markups === "markups" && inHost);
  const doc = printDoc && "doc" in printDoc ? printDoc.doc : null;
  const markupsFailed = printDoc && "failed" in printDoc ? printDoc.failed : null;

  // Focus comes in with the dialog and goes back where it was.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialog.current?.focus();
    return () => before?.focus?.();
  }, []);

  // Printers, then the chosen printer's papers and abilities.
  useEffect(() => {
    if (!inHost) return;
    let live = true;
    bridge.listPrinters().then(
      (list) => {
        if (!live) return;
        setPrinters(list);
        const pick = list.find((p) => p.name === s.printer) ?? list.find((p) => p.isDefault) ?? list[0];
        setPrinter(pick?.name ?? null);
      },
      (e) => {
        if (!live) return;
        setPrinters([]);
        setProblem(x.printerError(errorText(e)));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!printer) return;
    let live = true;
    setCaps(null);
    setHostLayout(null);
    bridge.printerCaps(printer).then(
      (c) => {
        if (!live) return;
        setCaps(c);
        const offered = (id: number | null | undefined) => id != null && c.papers.some((p) => p.id === id);
        const stored = s.paperByPrinter[printer];
        setPaperId(offered(stored) ? stored : offered(c.defaultPaper) ? c.defaultPaper : (c.papers[0]?.id ?? null));
        if (!c.duplex) change({ duplex: 1 });
      },
      (e) => {
        if (!live) return;
        setCaps(NO_CAPS);
        setPaperId(null);
        setProblem(x.printerError(errorText(e)));
      },
    );
    return () => {
      live = false;
    };
  }, [printer]);

  const choice = { paperId, orientation: s.orientation, copies: clampCopies(copiesText), collate: s.collate, duplex: s.duplex, grayscale: s.grayscale };
  const settings = hostSettings(choice, caps);

  useEffect(() => {
    if (!printer || !caps) return;
    let live = true;
    const timer = setTimeout(() => {
      bridge.printerLayout(printer, settings).then(
        (l) => live && setHostLayout(usableLayout(l) ? l : null),
        () => live && setHostLayout(null),
      );
    }, 200);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [printer, caps, paperId, s.orientation, propsCounter]);

  const paper = caps?.papers.find((p) => p.id === paperId) ?? null;
  const layout = hostLayout ?? fallbackLayout(paper, s.orientation);
  const maxDpi = Math.min(layout.dpiX, layout.dpiY);
  const resolution = Math.min(s.quality, maxDpi);
  const printerColor = caps ? caps.color : true;
  const gray = s.grayscale || !printerColor;
  const pages = selectPages(range, rangeText, s.subset, s.reverse, record.pageCount, record.currentPage);
  const showRangeError = rangeInvalid(range, rangeText, record.pageCount);
  const sheetCount = pages?.length ?? 0;
  const shownSheet = Math.min(sheet, Math.max(0, sheetCount - 1));
  const previewPage = pages && sheetCount > 0 ? pages[shownSheet] : null;
  const customScale = s.customScale;

  // The preview follows every choice that changes the sheet, redrawn a moment after the last.
  const [stageSize, setStageSize] = useState({ w: 0, h: 0 });
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setStageSize({ w: el.clientWidth, h: el.clientHeight }));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const [scalePercent, setScalePercent] = useState<number | null>(null);
  useEffect(() => {
    const target = canvas.current;
    if (!target || !doc) return;
    const controller = { stale: false };
    const timer = setTimeout(() => {
      void drawPreview(target, {
        doc,
        page: previewPage,
        layout,
        stage: stageSize,
        sizing: s.sizing,
        customScale,
        autoRotate: s.autoRotate,
        gray,
        viewRotation: record.rotation,
        annotations: s.markups === "markups",
        stale: () => controller.stale,
      }).then((percent) => !controller.stale && setScalePercent(percent));
    }, 150);
    return () => {
      controller.stale = true;
      clearTimeout(timer);
    };
  }, [doc, previewPage, layout.dpiX, layout.physW, layout.physH, layout.printW, layout.printH, layout.offX, layout.offY, stageSize.w, stageSize.h, s.sizing, customScale, s.autoRotate, gray, s.markups]);

  const canPrint = inHost
    ? !!printer && !!caps && !!doc && !!pages && pages.length > 0 && !busy
    : !!doc && !!pages && pages.length > 0 && !busy;

  const saveChoices = () => {
    const paperByPrinter = printer && paperId !== null ? { ...s.paperByPrinter, [printer]: paperId } : s.paperByPrinter;
    savePrintSettings({ ...s, printer, paperByPrinter, copies: clampCopies(copiesText) });
  };

  const printNow = async () => {
    if (!canPrint || !doc || !pages || !printer) return;
    saveChoices();
    cancelFlag.current = false;
    setProblem(null);
    setProgress({ done: 0, total: pages.length });
    try {
      const outcome = await printDirect(
        {
          doc,
          docName: record.name,
          printer,
          settings,
          pages,
          layout,
          sizing: s.sizing,
          customScale,
          autoRotate: s.autoRotate,
          quality: s.quality,
          gray,
          viewRotation: record.rotation,
          annotations: s.markups === "markups",
        },
        { cancelled: () => cancelFlag.current, progress: (done, total) => setProgress({ done, total }) },
      );
      setProgress(null);
      if (outcome === "cancelled") notify(x.cancelled);
      else {
        notify(x.done(pages.length, printer));
        closePrintDialog();
      }
    } catch (e) {
      setProgress(null);
      notify(x.failed(errorText(e)), "error");
    }
  };

  const printSystem = async () => {
    if (!doc || !pages || pages.length === 0 || busy) return;
    saveChoices();
    cancelFlag.current = false;
    setProgress({ done: 0, total: pages.length });
    try {
      const handed = await printWithSystemDialog(doc, pages, {
        quality: s.quality,
        actualSize: s.sizing === "actual",
        viewRotation: record.rotation,
        cancelled: () => cancelFlag.current,
        // GTK's dialog starts from this dialog's copies, sides and colour; without them it still opens.
        beforeDialog: inHost && printer ? () => bridge.systemPrintPresets(printer, settings).catch(() => undefined) : undefined,
      });
      setProgress(null);
      if (handed) closePrintDialog();
    } catch (e) {
      setProgress(null);
      notify(x.failed(errorText(e)), "error");
    }
  };

  const properties = async () => {
    if (!printer || !caps) return;
    try {
      const answer = await bridge.printerProperties(printer, settings);
      if (answer.paperId != null && caps.papers.some((p) => p.id === answer.paperId)) setPaperId(answer.paperId);
      setCopiesText(String(clampCopies(answer.copies)));
      change({
        orientation: answer.orientation === 2 ? 2 : 1,
        collate: answer.collate,
        ...(caps.duplex ? { duplex: answer.duplex } : {}),
        ...(caps.color ? { grayscale: !answer.color } : {}),
      });
      setPropsCounter((n) => n + 1);
    } catch (e) {
      setProblem(x.printerError(errorText(e)));
    }
  };

  const close = useCallback(() => {
    if (!busy) closePrintDialog();
  }, [busy]);

  // Escape is the dialog's before anyone else's: it stops a running print, else closes.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || isComposing(e)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (busy) cancelFlag.current = true;
      else closePrintDialog();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [busy]);

  const radio = (name: string, checked: boolean, label: string, onChange: () => void, disabled = false): ReactNode => (
    <label className="check">
      <input type="radio" name={name} checked={checked} disabled={busy || disabled} onChange={onChange} />
      {label}
    </label>
  );
  const check = (label: string, checked: boolean, set: (v: boolean) => void, disabled = false): ReactNode => (
    <label className="check">
      <input type="checkbox" checked={checked} disabled={busy || disabled} onChange={(e) => set(e.target.checked)} />
      {label}
    </label>
  );

  const paperLabel = paper ? paper.name : "";
  const mm = (px: number, dpi: number) => Math.round((px / dpi) * 25.4);
  const qualityOptions = useMemo(() => [150, 200, 300] as const, []);

  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        ref={dialog}
        tabIndex={-1}
        className="modal print-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="print-title"
        aria-busy={busy}
        onKeyDown={(e) => {
          // No key pressed here reaches the application's shortcuts.
          e.stopPropagation();
          if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
          const target = e.target as HTMLElement;
          if (["BUTTON", "A", "SELECT"].includes(target.tagName)) return;
          e.preventDefault();
          void (inHost ? printNow() : printSystem());
        }}
        onSubmit={(e) => e.preventDefault()}
      >
        <header>
          <h2 id="print-title">{x.docTitle(record.name)}</h2>
          <button type="button" className="icon-button" aria-label={x.close} disabled={busy} onClick={close}>
            ×
          </button>
        </header>
        <div className="print-body">
          <div className="print-options">
            {inHost ? (
              <fieldset disabled={busy}>
                <legend>{x.printer}</legend>
                <div className="print-row">
                  <label>
                    {x.name}
                    <select
                      value={printer ?? ""}
                      onChange={(e) => {
                        setPrinter(e.target.value);
                        change({ printer: e.target.value });
                      }}
                    >
                      {printers === null && <option value="">{x.loadingPrinters}</option>}
                      {printers !== null && printers.length === 0 && <option value="">{x.noPrinters}</option>}
                      {printers?.map((p) => (
                        <option key={p.name} value={p.name}>
                          {p.name}
                          {p.isDefault ? x.defaultSuffix : ""}
                        </option>
                      ))}
                    </select>
                  </label>
                  <button type="button" title={x.propertiesTitle} disabled={!printer || !caps} onClick={() => void properties()}>
                    {x.properties}
                  </button>
                </div>
                <div className="print-row">
                  <label>
                    {x.copies}
                    <input
                      type="number"
                      min={1}
                      max={999}
                      value={copiesText}
                      onChange={(e) => setCopiesText(e.target.value)}
                      onBlur={() => setCopiesText(String(clampCopies(copiesText)))}
                    />
                  </label>
                  {check(x.collate, s.collate, (v) => change({ collate: v }), clampCopies(copiesText) < 2)}
                </div>
                {check(x.grayscale, gray, (v) => change({ grayscale: v }), !printerColor)}
              </fieldset>
            ) : (
              <p className="print-note">{x.webOnly}</p>
            )}

            <fieldset disabled={busy}>
              <legend>{x.pagesLegend}</legend>
              {radio("print-range", range === "all", x.all, () => setRange("all"))}
              {radio("print-range", range === "current", x.current, () => setRange("current"))}
              <div className="print-row">
                {radio("print-range", range === "pages", x.pages, () => setRange("pages"))}
                <input
                  aria-label={x.pagesLabel}
                  placeholder={x.pagesPlaceholder}
                  value={rangeText}
                  aria-invalid={showRangeError}
                  onFocus={() => setRange("pages")}
                  onChange={(e) => {
                    setRange("pages");
                    setRangeText(e.target.value);
                  }}
                />
              </div>
              {showRangeError && (
                <p role="alert" className="error-text">
                  {x.rangeError(record.pageCount)}
                </p>
              )}
              <label>
                {x.subset}
                <select value={s.subset} onChange={(e) => change({ subset: e.target.value as StoredPrintSettings["subset"] })}>
                  <option value="all">{x.subsetAll}</option>
                  <option value="odd">{x.subsetOdd}</option>
                  <option value="even">{x.subsetEven}</option>
                </select>
              </label>
              {check(x.reverse, s.reverse, (v) => change({ reverse: v }))}
            </fieldset>

            <fieldset disabled={busy}>
              <legend>{x.sizingLegend}</legend>
              {radio("print-sizing", s.sizing === "fit", x.fit, () => change({ sizing: "fit" }))}
              {inHost && radio("print-sizing", s.sizing === "shrink", x.shrink, () => change({ sizing: "shrink" }))}
              {radio("print-sizing", s.sizing === "actual", x.actual, () => change({ sizing: "actual" }))}
              {inHost && (
                <div className="print-row">
                  {radio("print-sizing", s.sizing === "custom", x.custom, () => change({ sizing: "custom" }))}
                  <input
                    type="number"
                    aria-label={x.customLabel}
                    min={1}
                    max={1000}
                    value={customText}
                    onFocus={() => change({ sizing: "custom" })}
                    onChange={(e) => {
                      setCustomText(e.target.value);
                      const n = parseInt(e.target.value, 10);
                      change({ sizing: "custom", customScale: Number.isFinite(n) ? Math.min(1000, Math.max(0, n)) : 0 });
                    }}
                  />
                  %
                </div>
              )}
              {inHost && check(x.autoRotate, s.autoRotate, (v) => change({ autoRotate: v }))}
            </fieldset>

            {inHost && (
              <fieldset disabled={busy}>
                <legend>{x.orientationLegend}</legend>
                <div className="print-row">
                  {radio("print-orientation", s.orientation === 1, x.portrait, () => change({ orientation: 1 }))}
                  {radio("print-orientation", s.orientation === 2, x.landscape, () => change({ orientation: 2 }))}
                </div>
                <label>
                  {x.paper}
                  <select value={paperId ?? ""} onChange={(e) => setPaperId(Number(e.target.value))}>
                    {caps?.papers.map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.name}
                      </option>
                    ))}
                  </select>
                </label>
                {caps?.duplex && (
                  <label>
                    {x.duplex}
                    <select value={s.duplex} onChange={(e) => change({ duplex: Number(e.target.value) as 1 | 2 | 3 })}>
                      <option value={1}>{x.duplexOff}</option>
                      <option value={2}>{x.duplexLong}</option>
                      <option value={3}>{x.duplexShort}</option>
                    </select>
                  </label>
                )}
              </fieldset>
            )}

            {inHost && (
              <fieldset disabled={busy}>
                <legend>{x.commentsLegend}</legend>
                {radio("print-markups", s.markups === "markups", x.markups, () => change({ markups: "markups" }))}
                {radio("print-markups", s.markups === "document", x.documentOnly, () => change({ markups: "document" }))}
                {markupsFailed && s.markups === "markups" && (
                  <div role="alert" className="print-markups-failed">
                    <p className="error-text">{x.markupsFailed(markupsFailed)}</p>
                    <button type="button" onClick={() => change({ markups: "document" })}>
                      {x.documentOnly}
                    </button>
                  </div>
                )}
              </fieldset>
            )}

            <label>
              {x.quality}
              <select disabled={busy} value={s.quality} onChange={(e) => change({ quality: Number(e.target.value) as 150 | 200 | 300 })}>
                {qualityOptions.map((q) => (
                  <option key={q} value={q} disabled={inHost && q > maxDpi && q !== 150}>
                    {x.dpi(inHost ? Math.min(q, maxDpi) : q)}
                  </option>
                ))}
              </select>
            </label>
          </div>

          <section className="print-preview" aria-label={x.preview}>
            <div ref={stage} className="print-stage">
              {sheetCount > 0 ? <canvas ref={canvas} /> : <p>{x.noPages}</p>}
            </div>
            <p className="print-info">
              {[
                paperLabel,
                x.sizeInfo(mm(layout.physW, layout.dpiX), mm(layout.physH, layout.dpiY)),
                scalePercent !== null ? x.scaleInfo(scalePercent) : "",
                inHost && resolution < s.quality ? x.dpi(resolution) : "",
              ]
                .filter(Boolean)
                .join(" · ")}
            </p>
            <div className="print-pager">
              <button type="button" aria-label={x.prevSheet} disabled={shownSheet <= 0} onClick={() => setSheet(shownSheet - 1)}>
                ‹
              </button>
              <span>{x.sheet(sheetCount > 0 ? shownSheet + 1 : 0, sheetCount)}</span>
              <button type="button" aria-label={x.nextSheet} disabled={shownSheet >= sheetCount - 1} onClick={() => setSheet(shownSheet + 1)}>
                ›
              </button>
            </div>
          </section>
        </div>
        {problem && (
          <p role="alert" className="error-text">
            {problem}
          </p>
        )}
        <footer>
          {progress ? (
            <>
              <span className="print-progress-text" role="status">
                {progress.done === 0 ? x.preparing : x.progress(progress.done, progress.total)}
              </span>
              <progress max={progress.total} value={progress.done} />
              <button type="button" onClick={() => (cancelFlag.current = true)}>
                {x.cancel}
              </button>
            </>
          ) : (
            <>
              {inHost && (
                <button type="button" className="link-button print-system" onClick={() => void printSystem()}>
                  {x.systemDialog}
                </button>
              )}
              <button type="button" onClick={close}>
                {x.cancel}
              </button>
              <button type="button" className="primary" disabled={!canPrint} onClick={() => void (inHost ? printNow() : printSystem())}>
                {x.print}
              </button>
            </>
          )}
        </footer>
      </form>
    </div>
  );
}
