// Creating a self-signed digital ID: the fields, a new RSA key, and the .pfx offered through
// save-as. Opened from the sign dialog it returns there with the new ID loaded.
import { useState } from "react";
import { saveFile } from "../document/bridge";
import { notify } from "../document/toasts";
import { signTexts, useTextTable } from "../i18n";
import { pfxFileName } from "./signNames";
import { lastDigitalId, signUi, useSignUi } from "./signSession";
import { signErrorText } from "./signErrorText";
import "./signing.css";
import { Modal } from "../kit/Modal";

interface Fields {
  name: string;
  email: string;
  country: string;
  organization: string;
  orgUnit: string;
  password: string;
  confirm: string;
}

export function CreateIdDialog() {
  const open = useSignUi((s) => s.creating);
  return open ? <CreateIdBody /> : null;
}

function CreateIdBody() {
  const t = useTextTable(signTexts);
  const [f, setF] = useState<Fields>({ name: "", email: "", country: "", organization: "", orgUnit: "", password: "", confirm: "" });
  const [show, setShow] = useState(false);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const close = () => {
    if (!busy) signUi.set((s) => ({ ...s, creating: false }));
  };
  const create = async () => {
    setProblem(null);
    const code = !f.name.trim() ? "needName" : !f.password ? "needPassword" : f.password !== f.confirm ? "mismatch" : null;
    if (code) {
      setProblem(t.errors[code]);
      return;
    }
    setBusy(true);
    try {
      const { createSelfSignedId } = await import("./digitalId");
      const { pfx, id } = await createSelfSignedId({ ...f });
      const chosen = await saveFile(pfxFileName(f.name, t.defaultIdName), pfx);
      if (!chosen) return;
      const file = chosen.split(/[\\/]/).pop() || chosen;
      lastDigitalId.set({ fileName: file, id });
      notify(t.created(file));
      signUi.set((s) => ({ ...s, creating: false }));
    } catch (e) {
      setProblem(signErrorText(e));
    } finally {
      setBusy(false);
    }
  };
  const input = (key: keyof Fields, label: string, type = "text", maxLength?: number) => (
    <label>
      {label}
      <input
        type={type === "password" && show ? "text" : type}
        value={f[key]}
        maxLength={maxLength}
        data-create-field={key}
        disabled={busy}
        onChange={(e) => setF({ ...f, [key]: e.target.value })}
      />
    </label>
  );
  return (
    <Modal className="nv-sign-dialog" aria-labelledby="nv-create-title" data-create-dialog onClose={close}>
      <header>
        <h2 id="nv-create-title">{t.createTitle}</h2>
      </header>
      <p className="nv-sign-note">{t.createIntro}</p>
      {input("name", t.name)}
      {input("email", t.email)}
      {input("country", t.country, "text", 2)}
      {input("organization", t.organization)}
      {input("orgUnit", t.orgUnit)}
      {input("password", t.newPassword, "password")}
      {input("confirm", t.confirmPassword, "password")}
      {f.password.length > 0 && f.password.length < 8 && <p className="nv-sign-note" data-weak-password>{t.weakPassword}</p>}
      <label className="check">
        <input type="checkbox" checked={show} onChange={(e) => setShow(e.target.checked)} />
        {t.showPasswords}
      </label>
      {problem && (
        <p className="error-text" role="alert">
          {problem}
        </p>
      )}
      <footer>
        <button type="button" className="primary" data-create-save disabled={busy} onClick={() => void create()}>
          {busy ? t.generating : t.createAndSave}
        </button>
        <button type="button" disabled={busy} onClick={close}>
          {t.cancel}
        </button>
      </footer>
    </Modal>
  );
}
