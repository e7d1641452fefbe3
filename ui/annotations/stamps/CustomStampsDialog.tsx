// "Custom Stamps": make a text or picture stamp, see it as it will look, and keep, use or delete
// the saved ones. Choosing one makes the stamp tool place it.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { setTools } from "../../document/annotationStore";
import { setCursorMode } from "../../document/documentStore";
import { createStore, useStore } from "../../document/store";
import { notify } from "../../document/toasts";
import { locale, stampTexts, useTextTable } from "../../i18n";
import { Modal } from "../../kit/Modal";
import { customStamps, knownUserName, MAX_LABEL, STAMP_COLORS, stampSubLine, swatchCss, useCustomStamps, type CustomStamp, type Rgb } from "./customStamps";
import { STAMP_PICTURE_TYPES, stampPicture } from "./stampPicture";
import "./stamps.css";

export const stampDialogOpen = createStore(false);

export function openStampDialog(): void {
  knownUserName();
  stampDialogOpen.set(true);
}

const close = () => stampDialogOpen.set(false);

/** Makes the stamp tool place this stamp. */
export function chooseCustomStamp(id: string): void {
  setTools({ customStampId: id });
  setCursorMode("stamp");
}

export function CustomStampsDialog() {
  const open = useStore(stampDialogOpen, (v) => v);
  // Out of the ribbon, whose fitting and scrolling must not touch the dialog.
  return open ? createPortal(<Dialog />, document.body) : null;
}

function StampPreview({ stamp }: { stamp: Pick<CustomStamp, "kind" | "label" | "color" | "dataUrl"> & { sub?: string } }) {
  if (stamp.kind === "image") return stamp.dataUrl ? <img className="cs-preview-image" src={stamp.dataUrl} alt={stamp.label} /> : <span className="cs-preview-empty" />;
  return (
    <span className="cs-preview-text" style={{ color: swatchCss(stamp.color), borderColor: swatchCss(stamp.color) }}>
      <span className="cs-preview-label">{stamp.label.toUpperCase() || "–"}</span>
      {stamp.sub && <span className="cs-preview-sub">{stamp.sub}</span>}
    </span>
  );
}

function Dialog() {
  const t = useTextTable(stampTexts);
  const stamps = useCustomStamps();
  const [kind, setKind] = useState<"text" | "image">("text");
  const [label, setLabel] = useState("");
  const [colorKey, setColorKey] = useState("red");
  const [withDate, setWithDate] = useState(true);
  const [withName, setWithName] = useState(false);
  const [picture, setPicture] = useState<{ dataUrl: string; aspect: number } | null>(null);
  const [error, setError] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), [kind]);

  const color: Rgb = STAMP_COLORS[colorKey];
  const draft: CustomStamp = { id: "", kind, label, color, withDate, withName, dataUrl: picture?.dataUrl, aspect: picture?.aspect };
  const sub = kind === "text" ? stampSubLine(draft, knownUserName(), new Date(), locale()) : "";
  const canAdd = label.trim() !== "" && (kind === "text" || picture !== null);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    try {
      setPicture(await stampPicture(file));
      setError("");
      if (!label.trim()) setLabel(file.name.replace(/\.[^.]*$/, "").slice(0, MAX_LABEL));
    } catch {
      setPicture(null);
      setError(t.imageFailed);
    }
  };

  const add = () => {
    if (!canAdd) return;
    const { stamp, saved } = customStamps.add(
      kind === "text" ? { kind, label, color, withDate, withName } : { kind, label, color, dataUrl: picture!.dataUrl, aspect: picture!.aspect },
    );
    if (!saved) notify(t.notKept, "error");
    setLabel("");
    setPicture(null);
    chooseCustomStamp(stamp.id);
    close();
  };

  const remove = (id: string) => {
    if (!customStamps.remove(id)) notify(t.notKept, "error");
  };

  return (
    <Modal onClose={close} className="cs-dialog" aria-label={t.title}>
      <header>
        <h2>{t.title}</h2>
        <button type="button" className="icon-button" aria-label={t.close} title={t.close} onClick={close}>
          ×
        </button>
      </header>
      <div className="cs-tabs" role="tablist">
        {(["text", "image"] as const).map((k) => (
          <button key={k} type="button" role="tab" aria-selected={kind === k} className={kind === k ? "on" : ""} onClick={() => setKind(k)}>
            {k === "text" ? t.textTab : t.imageTab}
          </button>
        ))}
      </div>
      <label>
        {kind === "text" ? t.stampText : t.name}
        <input
          ref={field}
          type="text"
          maxLength={MAX_LABEL}
          placeholder={kind === "text" ? t.placeholder : undefined}
          value={label}
          onChange={(e) => setLabel(e.currentTarget.value)}
          onKeyDown={(e) => e.key === "Enter" && add()}
        />
      </label>
      {kind === "text" ? (
        <>
          <div className="cs-swatches" role="group" aria-label={t.color}>
            <span>{t.color}</span>
            {Object.entries(STAMP_COLORS).map(([key, rgb]) => (
              <button
                key={key}
                type="button"
                className={key === colorKey ? "cs-swatch on" : "cs-swatch"}
                style={{ background: swatchCss(rgb) }}
                title={t.colors[key as keyof typeof t.colors]}
                aria-label={t.colors[key as keyof typeof t.colors]}
                aria-pressed={key === colorKey}
                onClick={() => setColorKey(key)}
              />
            ))}
          </div>
          <label className="check">
            <input type="checkbox" checked={withDate} onChange={(e) => setWithDate(e.currentTarget.checked)} />
            {t.withDate}
          </label>
          <label className="check">
            <input type="checkbox" checked={withName} onChange={(e) => setWithName(e.currentTarget.checked)} />
            {t.withName}
          </label>
        </>
      ) : (
        <div className="cs-picture">
          <button type="button" onClick={() => fileInput.current?.click()}>
            {t.chooseImage}
          </button>
          <span className="cs-hint">{t.imageHint}</span>
          <input
            ref={fileInput}
            type="file"
            accept={STAMP_PICTURE_TYPES}
            hidden
            data-nv-stamp-picture=""
            onChange={(e) => void choose(e.currentTarget.files?.[0]).finally(() => (e.target.value = ""))}
          />
          {error && <span className="cs-error" role="alert">{error}</span>}
        </div>
      )}
      <div className="cs-preview" aria-label={t.preview}>
        <StampPreview stamp={{ ...draft, sub }} />
      </div>
      <footer>
        <button type="button" className="primary" disabled={!canAdd} onClick={add}>
          {t.add}
        </button>
      </footer>
      <section className="cs-saved" aria-label={t.saved}>
        <h3>{t.saved}</h3>
        {stamps.length === 0 ? (
          <p>{t.none}</p>
        ) : (
          <ul>
            {stamps.map((s) => (
              <li key={s.id} data-stamp-id={s.id}>
                <StampPreview stamp={s} />
                <button
                  type="button"
                  onClick={() => {
                    chooseCustomStamp(s.id);
                    close();
                  }}
                >
                  {t.use}
                </button>
                <button type="button" className="icon-button" aria-label={t.remove} title={t.remove} onClick={() => remove(s.id)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </Modal>
  );
}
