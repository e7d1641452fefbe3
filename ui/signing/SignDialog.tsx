// The sign dialog: the digital ID, reason, location and contact, the appearance, then Sign and
// Save As. The signing module loads only when the dialog needs it.
import { useEffect, useMemo, useRef, useState } from "react";
import { useIsDirty, useItems } from "../document/annotationStore";
import { findDoc } from "../document/documentStore";
import { useStore } from "../document/store";
import { notify } from "../document/toasts";
import { getLanguage, signTexts, useTextTable } from "../i18n";
import type { DigitalId } from "./digitalId";
import { dataUrlBytes, useSavedSignatures } from "./savedSignatures";
import { checkSignatures, wasSeenSigned } from "./signatureCheck";
import { signErrorText } from "./signErrorText";
import { lastDigitalId, readSignPrefs, signUi, useSignUi, writeSignPrefs, type SignPrefs, type SignTarget } from "./signSession";
import "./signing.css";
import { Modal } from "../kit/Modal";

const signing = () => import("./signFlow");
const ids = () => import("./digitalId");

export function SignDialog() {
  const target = useSignUi((s) => (s.creating ? null : s.target));
  return target ? <SignDialogBody key={`${target.docId}:${target.page}:${target.rect?.join(",") ?? "-"}`} target={target} /> : null;
}

function useHasSignatures(docId: string): boolean {
  const [signed, setSigned] = useState(() => wasSeenSigned(docId));
  useEffect(() => {
    const record = findDoc(docId);
    if (!record) return;
    let live = true;
    checkSignatures(docId, record.pdfDoc).then(
      (results) => live && setSigned(results.length > 0),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [docId]);
  return signed;
}

/** An object URL for the picture's bytes, revoked when they change or the dialog closes. */
function useObjectUrl(bytes: Uint8Array | undefined): string | undefined {
  const url = useMemo(() => (bytes ? URL.createObjectURL(new Blob([bytes.slice().buffer])) : undefined), [bytes]);
  useEffect(
    () => () => {
      if (url) URL.revokeObjectURL(url);
    },
    [url],
  );
  return url;
}

function PickedId({ id }: { id: DigitalId }) {
  const t = useTextTable(signTexts);
  const { subject, issuer, selfSigned, notAfter } = id.info;
  const name = subject.commonName ?? subject.text;
  const date = notAfter === null ? "" : new Date(notAfter).toLocaleDateString(getLanguage() === "vi" ? "vi-VN" : "en-GB");
  return (
    <div className="nv-sign-id" data-signing-as>
      <div>
        {t.signingAs(name)}
        {subject.email ? ` <${subject.email}>` : ""}
      </div>
      <div className="nv-sign-id-detail">{selfSigned ? t.selfSignedNote : `${t.issuedBy(issuer.commonName ?? issuer.text)} · ${t.validUntil(date)}`}</div>
    </div>
  );
}

function SignDialogBody({ target }: { target: SignTarget }) {
  const t = useTextTable(signTexts);
  const last = useStore(lastDigitalId, (s) => s);
  const saved = useSavedSignatures();
  const [prefs, setPrefs] = useState<SignPrefs>(readSignPrefs);
  const [pending, setPending] = useState<{ name: string; bytes: Uint8Array } | null>(null);
  const [password, setPassword] = useState("");
  const [oneOff, setOneOff] = useState<{ name: string; bytes: Uint8Array } | null>(null);
  const [imageChoice, setImageChoice] = useState(() => (prefs.image.startsWith("saved:") && Number(prefs.image.slice(6)) < saved.length ? prefs.image : "none"));
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [unlockProblem, setUnlockProblem] = useState<string | null>(null);
  const oneOffUrl = useObjectUrl(oneOff?.bytes);
  const idFile = useRef<HTMLInputElement>(null);
  const imageFile = useRef<HTMLInputElement>(null);
  const items = useItems(target.docId);
  const signed = useHasSignatures(target.docId);
  const dirty = useIsDirty(target.docId);
  const blocked = items.length > 0 && signed;
  const visible = !!target.rect;

  const close = () => {
    if (!busy) signUi.set((s) => ({ ...s, target: null }));
  };

  const tryOpen = async (file: { name: string; bytes: Uint8Array }, pass: string, quiet: boolean) => {
    try {
      const id = await (await ids()).loadDigitalId(file.bytes, pass);
      lastDigitalId.set({ fileName: file.name, id });
      setPending(null);
      setPassword("");
      setUnlockProblem(null);
    } catch (e) {
      setPending(file);
      if (!quiet) setUnlockProblem(signErrorText(e));
    }
  };

  const imageBytes = (): Uint8Array | null => {
    if (!visible) return null;
    if (imageChoice === "oneOff") return oneOff?.bytes ?? null;
    if (imageChoice.startsWith("saved:")) {
      const picture = saved[Number(imageChoice.slice(6))];
      return picture ? dataUrlBytes(picture.dataUrl) : null;
    }
    return null;
  };

  const sign = async () => {
    setProblem(null);
    const stored: SignPrefs = { ...prefs, image: imageChoice.startsWith("saved:") ? imageChoice : "none" };
    setBusy(true);
    try {
      writeSignPrefs(stored);
      const flow = await signing();
      const file = await flow.signAndSave(
        target,
        { id: last?.id ?? null, reason: prefs.reason, location: prefs.location, contact: prefs.contact, showDetails: prefs.showDetails, image: imageBytes() },
        t.signedName,
      );
      if (file === null) return;
      notify(t.done(file));
      signUi.set((s) => ({ ...s, target: null }));
    } catch (e) {
      setProblem(t.couldNotSign(signErrorText(e)));
    } finally {
      setBusy(false);
    }
  };

  const field = (key: "reason" | "location" | "contact", label: string, placeholder?: string) => (
    <label>
      {label}
      <input type="text" value={prefs[key]} placeholder={placeholder} data-sign-field={key} onChange={(e) => setPrefs({ ...prefs, [key]: e.target.value })} />
    </label>
  );

  const aspect = target.rect ? (target.rect[2] - target.rect[0]) / Math.max(1, target.rect[3] - target.rect[1]) : 1;
  const previewHeight = Math.max(36, Math.min(110, 168 / Math.max(0.3, aspect)));
  const previewImage = imageChoice === "oneOff" ? oneOffUrl : imageChoice.startsWith("saved:") ? saved[Number(imageChoice.slice(6))]?.dataUrl : undefined;
  const name = last ? (last.id.info.subject.commonName ?? last.id.info.subject.text) : "";

  return (
    <Modal className="nv-sign-dialog" aria-labelledby="nv-sign-title" data-sign-dialog onClose={close}>
      <header>
        <h2 id="nv-sign-title">{t.dialogTitle}</h2>
        <span className="nv-sign-where">{target.rect ? t.page(target.page) : t.invisibleSignature}</span>
      </header>
      <section className="nv-sign-section">
        <h3>{t.idSection}</h3>
        <div className="nv-sign-row">
          <button type="button" onClick={() => idFile.current?.click()} disabled={busy}>
            {t.chooseFile}
          </button>
          <span className="nv-sign-file" data-id-file>
            {pending?.name ?? last?.fileName ?? t.noFile}
          </span>
          <button type="button" onClick={() => signUi.set((s) => ({ ...s, creating: true }))} disabled={busy}>
            {t.newIdButton}
          </button>
          <input
            ref={idFile}
            type="file"
            hidden
            accept=".pfx,.p12,application/x-pkcs12"
            data-id-input
            onChange={(e) => {
              const chosen = e.target.files?.[0];
              e.target.value = "";
              if (chosen) void chosen.arrayBuffer().then((b) => tryOpen({ name: chosen.name, bytes: new Uint8Array(b) }, "", true));
            }}
          />
        </div>
        {pending && (
          <div className="nv-sign-row">
            <label>
              {t.password}
              <input
                type="password"
                value={password}
                autoFocus
                data-id-password
                onChange={(e) => setPassword(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    void tryOpen(pending, password, false);
                  }
                }}
              />
            </label>
            <button type="button" data-id-unlock onClick={() => void tryOpen(pending, password, false)}>
              {t.unlock}
            </button>
          </div>
        )}
        {unlockProblem && (
          <p className="error-text" role="alert">
            {unlockProblem}
          </p>
        )}
        {last && !pending && <PickedId id={last.id} />}
      </section>
      <section className="nv-sign-section">
        {field("reason", t.reason, t.reasonPlaceholder)}
        {field("location", t.location)}
        {field("contact", t.contact)}
      </section>
      {visible ? (
        <section className="nv-sign-section">
          <h3>{t.appearance}</h3>
          <label>
            {t.imageChoice}
            <select
              value={imageChoice}
              data-sign-image
              onChange={(e) => {
                if (e.target.value === "file") imageFile.current?.click();
                else setImageChoice(e.target.value);
              }}
            >
              <option value="none">{t.imageNone}</option>
              {saved.map((_, i) => (
                <option key={i} value={`saved:${i}`}>
                  {t.imageSaved(i + 1)}
                </option>
              ))}
              {oneOff && <option value="oneOff">{oneOff.name}</option>}
              <option value="file">{t.imageFile}</option>
            </select>
          </label>
          <input
            ref={imageFile}
            type="file"
            hidden
            accept="image/png,image/jpeg,.png,.jpg,.jpeg"
            onChange={(e) => {
              const chosen = e.target.files?.[0];
              e.target.value = "";
              if (chosen)
                void chosen.arrayBuffer().then((b) => {
                  setOneOff({ name: chosen.name, bytes: new Uint8Array(b) });
                  setImageChoice("oneOff");
                });
            }}
          />
          <div className={`nv-sign-preview${aspect >= 1.6 ? " wide" : ""}`} style={{ width: 168, height: previewHeight }} aria-hidden="true">
            {aspect >= 1.6 && <div className="nv-sign-preview-left">{previewImage ? <img src={previewImage} alt="" /> : <span>{name}</span>}</div>}
            <div className="nv-sign-preview-right">
              <div>{t.labels.signedBy}</div>
              <div>{name}</div>
              {prefs.showDetails && prefs.reason.trim() && <div>{`${t.reason}: ${prefs.reason.trim()}`}</div>}
              {prefs.showDetails && prefs.location.trim() && <div>{`${t.location}: ${prefs.location.trim()}`}</div>}
            </div>
          </div>
          <label className="check">
            <input type="checkbox" checked={prefs.showDetails} onChange={(e) => setPrefs({ ...prefs, showDetails: e.target.checked })} />
            {t.showDetails}
          </label>
        </section>
      ) : (
        <p className="nv-sign-note">{t.invisibleNote}</p>
      )}
      {blocked ? (
        <p className="error-text" role="alert" data-sign-blocked>
          {t.breaksExisting}
        </p>
      ) : (
        dirty && <p className="nv-sign-note">{t.pendingChanges}</p>
      )}
      {problem && (
        <p className="error-text" role="alert" data-sign-problem>
          {problem}
        </p>
      )}
      <footer>
        <button type="button" className="primary" data-sign-save disabled={busy || blocked} onClick={() => void sign()}>
          {busy ? t.working : t.signAndSave}
        </button>
        <button type="button" disabled={busy} onClick={close}>
          {t.cancel}
        </button>
      </footer>
    </Modal>
  );
}
