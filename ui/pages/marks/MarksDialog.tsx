// The page marks dialog: watermark, header and footer, page numbers or Bates numbers, with the
// pages to mark and a preview.
import { useEffect, useRef, useState } from "react";
import { findDoc, useDocumentState } from "../../document/documentStore";
import { locale, useTextTable } from "../../i18n";
import { useStore } from "../../document/store";
import { NumberField, PagesModal } from "../PagesModal";
import { baseName } from "../organize/organizeActions";
import { readWatermarkPicture } from "../pictures/pictureIntake";
import { SLOTS, type Position, type Slot } from "./markOps";
import { applyMarks, closeMarksDialog, marksDialogStore, type OpenMarksDialog } from "./marksActions";
import { firstBates, formPages, initialForm, insertCode, LIMITS, ROTATIONS, validate, type MarksForm } from "./marksForm";
import { MarksPreview } from "./MarksPreview";
import { marksTexts } from "./marksTexts";

type Format = "page" | "word" | "of" | "slash";
const FORMATS: readonly Format[] = ["page", "word", "of", "slash"];
const POSITIONS: readonly Position[] = ["tl", "tc", "tr", "ml", "mc", "mr", "bl", "bc", "br"];

export function MarksDialog() {
  const open = useStore(marksDialogStore, (s) => s);
  const docOpen = useDocumentState((s) => !!open && s.documents.some((d) => d.id === open.docId));
  useEffect(() => {
    if (open && !docOpen) closeMarksDialog();
  }, [open, docOpen]);
  return open && docOpen ? <MarksDialogBody key={open.nonce} open={open} /> : null;
}

function MarksDialogBody({ open }: { open: OpenMarksDialog }) {
  const x = useTextTable(marksTexts);
  const record = findDoc(open.docId)!;
  const [form, setForm] = useState<MarksForm>(() =>
    initialForm(open.mode, { defaultWatermark: x.defaultWatermark, pageNumbersSlot: x.formatCodes.of }),
  );
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [imageProblem, setImageProblem] = useState<string | null>(null);
  const [focusedSlot, setFocusedSlot] = useState<Slot>("fc");
  const [format, setFormat] = useState<Format>("of");
  const date = useRef(new Date().toLocaleDateString(locale())).current;
  const fileName = baseName(record.name);
  const pageCount = record.pageCount;
  const rangeInvalid = !form.allPages && formPages(form, pageCount) === null;

  const change = (patch: Partial<MarksForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setProblem(null);
  };
  const insert = (code: string) => change({ slots: { ...form.slots, [focusedSlot]: insertCode(form.slots[focusedSlot], code) } });

  const apply = async () => {
    if (busy) return;
    const failure = validate(form, pageCount);
    if (failure) {
      setProblem({ pages: x.rangeInvalid, text: x.typeWatermark, image: x.noImage, slots: x.typeSomething }[failure]);
      return;
    }
    setBusy(true);
    try {
      if (await applyMarks(open.docId, form, fileName, date)) closeMarksDialog();
    } finally {
      setBusy(false);
    }
  };

  const title = { watermark: x.titleWatermark, headerFooter: x.titleHeaderFooter, pageNumbers: x.titlePageNumbers, bates: x.titleBates }[open.mode];
  const limit = (field: keyof typeof LIMITS) => ({ min: LIMITS[field][0], max: LIMITS[field][1] });
  const num = (field: keyof typeof LIMITS, label: string) => (
    <NumberField label={label} value={form[field]} {...limit(field)} onChange={(v) => change({ [field]: v } as Partial<MarksForm>)} />
  );

  return (
    <PagesModal
      title={title}
      className="marks-dialog"
      closeLabel={x.close}
      busy={busy}
      onClose={closeMarksDialog}
      onSubmit={() => void apply()}
      footer={
        <>
          <button type="button" disabled={busy} onClick={closeMarksDialog}>
            {x.cancel}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {busy ? x.working : x.apply}
          </button>
        </>
      }
    >
      <div className="marks-body">
        <div className="marks-fields">
          {open.mode === "watermark" && (
            <>
              <fieldset className="pages-choice">
                <legend>{x.source}</legend>
                <label className="check">
                  <input type="radio" checked={form.source === "text"} onChange={() => change({ source: "text" })} />
                  {x.sourceText}
                </label>
                <label className="check">
                  <input type="radio" checked={form.source === "image"} onChange={() => change({ source: "image" })} />
                  {x.sourceImage}
                </label>
              </fieldset>
              {form.source === "text" ? (
                <>
                  <label>
                    {x.text}
                    <input type="text" data-autofocus value={form.text} onChange={(e) => change({ text: e.currentTarget.value })} />
                  </label>
                  <div className="marks-row">
                    {num("wmFontSize", x.fontSize)}
                    <label>
                      {x.color}
                      <input type="color" value={form.wmColor} onChange={(e) => change({ wmColor: e.currentTarget.value })} />
                    </label>
                    <label className="check">
                      <input type="checkbox" checked={form.bold} onChange={(e) => change({ bold: e.currentTarget.checked })} />
                      {x.bold}
                    </label>
                  </div>
                </>
              ) : (
                <>
                  <label className="marks-file">
                    {x.chooseImage}
                    <input
                      type="file"
                      accept="image/png,image/jpeg,image/webp,image/gif,image/bmp"
                      onChange={async (e) => {
                        const file = e.currentTarget.files?.[0];
                        if (!file) return;
                        try {
                          change({ image: await readWatermarkPicture(file) });
                          setImageProblem(null);
                        } catch {
                          setImageProblem(x.badImage);
                        }
                      }}
                    />
                  </label>
                  <p className="pages-hint">{form.image ? x.imageSize(form.image.width, form.image.height) : x.noImage}</p>
                  {imageProblem && <p className="error-text">{imageProblem}</p>}
                  {num("imagePercent", x.imageWidth)}
                </>
              )}
              <label>
                {x.opacity} {form.opacityPercent}%
                <input
                  type="range"
                  min={LIMITS.opacityPercent[0]}
                  max={LIMITS.opacityPercent[1]}
                  value={form.opacityPercent}
                  onChange={(e) => change({ opacityPercent: Number(e.currentTarget.value) })}
                />
              </label>
              <label>
                {x.rotation}
                <select value={form.rotation} onChange={(e) => change({ rotation: Number(e.currentTarget.value) })}>
                  {ROTATIONS.map((r) => (
                    <option key={r} value={r}>
                      {r}°
                    </option>
                  ))}
                </select>
              </label>
              <fieldset className="marks-grid-field">
                <legend>{x.position}</legend>
                <div className="marks-grid">
                  {POSITIONS.map((p) => (
                    <button
                      key={p}
                      type="button"
                      className={form.position === p ? "on" : ""}
                      aria-pressed={form.position === p}
                      aria-label={x.positions[p]}
                      title={x.positions[p]}
                      onClick={() => change({ position: p })}
                    />
                  ))}
                </div>
              </fieldset>
              <fieldset className="pages-choice">
                <legend>{x.appearance}</legend>
                <label className="check">
                  <input type="radio" checked={!form.behind} onChange={() => change({ behind: false })} />
                  {x.onTop}
                </label>
                <label className="check">
                  <input type="radio" checked={form.behind} onChange={() => change({ behind: true })} />
                  {x.behind}
                </label>
              </fieldset>
            </>
          )}
          {(open.mode === "headerFooter" || open.mode === "pageNumbers") && (
            <>
              <div className="marks-slots">
                {SLOTS.map((slot) => (
                  <label key={slot}>
                    {x.slots[slot]}
                    <input
                      type="text"
                      data-autofocus={slot === "fc" ? true : undefined}
                      value={form.slots[slot]}
                      onFocus={() => setFocusedSlot(slot)}
                      onChange={(e) => change({ slots: { ...form.slots, [slot]: e.currentTarget.value } })}
                    />
                  </label>
                ))}
              </div>
              <div className="marks-row" title={x.insertHint}>
                <select aria-label={x.pageNumber} value={format} onChange={(e) => setFormat(e.currentTarget.value as Format)}>
                  {FORMATS.map((f) => (
                    <option key={f} value={f}>
                      {x.formatLabels[f]}
                    </option>
                  ))}
                </select>
                <button type="button" onClick={() => insert(x.formatCodes[format])}>
                  {x.pageNumber}
                </button>
                <button type="button" onClick={() => insert("<<date>>")}>
                  {x.date}
                </button>
                <button type="button" onClick={() => insert("<<file>>")}>
                  {x.fileName}
                </button>
              </div>
              <p className="pages-hint">{x.codesHint}</p>
              {num("startNumber", x.startAt)}
            </>
          )}
          {open.mode === "bates" && (
            <>
              <div className="marks-row">
                <label>
                  {x.prefix}
                  <input type="text" data-autofocus value={form.prefix} onChange={(e) => change({ prefix: e.currentTarget.value })} />
                </label>
                <label>
                  {x.suffix}
                  <input type="text" value={form.suffix} onChange={(e) => change({ suffix: e.currentTarget.value })} />
                </label>
              </div>
              <div className="marks-row">
                {num("digits", x.digits)}
                {num("batesStart", x.startNumber)}
              </div>
              <label>
                {x.position}
                <select value={form.batesSlot} onChange={(e) => change({ batesSlot: e.currentTarget.value as Slot })}>
                  {SLOTS.map((slot) => (
                    <option key={slot} value={slot}>
                      {x.slots[slot]}
                    </option>
                  ))}
                </select>
              </label>
              <p className="pages-hint">{x.firstNumber(firstBates(form))}</p>
            </>
          )}
          {open.mode !== "watermark" && (
            <div className="marks-row">
              {num("fontSize", x.fontSize)}
              <label>
                {x.color}
                <input type="color" value={form.color} onChange={(e) => change({ color: e.currentTarget.value })} />
              </label>
              {num("marginY", x.marginY)}
              {num("marginX", x.marginX)}
            </div>
          )}
          <fieldset className="pages-choice">
            <legend>{x.pages}</legend>
            <label className="check">
              <input type="radio" checked={form.allPages} onChange={() => change({ allPages: true })} />
              {x.allPages}
            </label>
            <label className="check">
              <input type="radio" checked={!form.allPages} onChange={() => change({ allPages: false })} />
              {x.somePages}
            </label>
            <input
              type="text"
              aria-label={x.somePages}
              aria-invalid={rangeInvalid}
              className={rangeInvalid ? "invalid" : ""}
              title={rangeInvalid ? x.rangeInvalid : undefined}
              placeholder={x.rangePlaceholder}
              value={form.rangeText}
              onFocus={() => change({ allPages: false })}
              onChange={(e) => change({ allPages: false, rangeText: e.currentTarget.value })}
            />
          </fieldset>
          {problem && (
            <p role="alert" className="error-text">
              {problem}
            </p>
          )}
        </div>
        <MarksPreview doc={record.pdfDoc} start={record.currentPage} form={form} fileName={fileName} date={date} />
      </div>
    </PagesModal>
  );
}
