// Protects the active document with passwords, or removes its security.
import { useEffect, useRef, useState, type ReactNode, type Ref } from "react";
import { applyDocumentEdit } from "../document/documentEdit";
import { securityExtras, useTextTable } from "../i18n";
import { documentBytes, rememberPassword } from "../document/documents";
import { findDoc, useDocumentState } from "../document/documentStore";
import { useStore } from "../document/store";
import { errorText } from "../document/errorText";
import { notify } from "../document/toasts";
import type { ProtectionStatus } from "./pdfSecurity";
import { closeSecurityDialog, securityDialogStore, type OpenSecurityDialog } from "./securityDialogStore";
import { initialForm, securityOptionsOf, validateSecurityForm, type SecurityForm } from "./securityForm";
import "./security.css";

// The page's side of the handler loads with the dialog, keeping it out of start-up.
const security = () => import("./securityClient");

export function SecurityDialog() {
  const open = useStore(securityDialogStore, (s) => s);
  const docOpen = useDocumentState((s) => !!open && s.documents.some((d) => d.id === open.docId));
  useEffect(() => {
    if (open && !docOpen) closeSecurityDialog();
  }, [open, docOpen]);
  return open && docOpen ? <SecurityDialogBody key={open.nonce} open={open} /> : null;
}

type Inspection =
  | { readonly state: "checking" }
  | { readonly state: "known"; readonly status: ProtectionStatus }
  | { readonly state: "failed"; readonly message: string };

type Permission = keyof SecurityForm["permissions"];

function SecurityDialogBody({ open }: { open: OpenSecurityDialog }) {
  const x = useTextTable(securityExtras);
  const { mode, docId } = open;
  const [form, setForm] = useState<SecurityForm>(() => initialForm(mode));
  const [inspection, setInspection] = useState<Inspection>({ state: "checking" });
  const [show, setShow] = useState(false);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  const current = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLFormElement>(null);

  useEffect(() => {
    let live = true;
    const record = findDoc(docId);
    if (!record) return;
    void (async () => {
      try {
        const status = await (await security()).inspectSecurity(await documentBytes(record), record.password ?? "");
        if (!live) return;
        setInspection({ state: "known", status });
        setForm((f) => ({ ...f, needsCurrent: status.encrypted && !status.owner }));
      } catch (e) {
        if (!live) return;
        setInspection({ state: "failed", message: errorText(e) });
      }
    })();
    return () => {
      live = false;
    };
  }, [docId]);

  const status = inspection.state === "known" ? inspection.status : null;
  useEffect(() => {
    if (mode === "remove" && form.needsCurrent) current.current?.focus();
    else if (mode === "set") first.current?.focus();
    else dialog.current?.focus();
  }, [mode, form.needsCurrent, !!status]);

  const close = () => {
    if (!busy) closeSecurityDialog();
  };
  const change = (patch: Partial<SecurityForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setProblem(null);
  };
  const canApply = !!status && !busy && (mode === "set" || status.encrypted);

  const apply = async () => {
    const record = findDoc(docId);
    if (!canApply || !record) return;
    const failure = validateSecurityForm(form);
    if (failure) {
      setProblem(x[failure]);
      return;
    }
    setBusy(true);
    try {
      const api = await security();
      let currentPassword = record.password ?? "";
      if (form.needsCurrent) {
        const given = await api.inspectSecurity(await documentBytes(record), form.currentPassword);
        if (!given.owner) {
          setProblem(x.incorrect);
          return;
        }
        currentPassword = form.currentPassword;
      }
      const remember = (password: string) => password && rememberPassword(docId, password);
      remember(currentPassword);
      let done: boolean;
      if (mode === "set") {
        const options = securityOptionsOf(form);
        // The rewritten bytes reopen with the new open password, else as the owner.
        remember(options.userPassword || options.ownerPassword);
        done = await applyDocumentEdit(docId, api.setSecurityEdit(options, currentPassword));
        if (!done) remember(currentPassword);
      } else {
        done = await applyDocumentEdit(docId, api.removeSecurityEdit(currentPassword));
      }
      if (done) {
        notify(mode === "set" ? x.protectedToast : x.removedToast);
        closeSecurityDialog();
      }
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const password = (label: string, value: string, set: (v: string) => void, extra: { ref?: Ref<HTMLInputElement>; disabled?: boolean } = {}) => (
    <label>
      {label}
      <input
        ref={extra.ref}
        type={show ? "text" : "password"}
        autoComplete="new-password"
        spellCheck={false}
        disabled={busy || extra.disabled}
        value={value}
        onChange={(e) => set(e.target.value)}
      />
    </label>
  );
  const check = (label: string, checked: boolean, set: (v: boolean) => void, disabled = false): ReactNode => (
    <label className="check">
      <input type="checkbox" checked={checked} disabled={busy || disabled} onChange={(e) => set(e.target.checked)} />
      {label}
    </label>
  );
  const permission = (key: Permission, label: string) =>
    check(label, form.permissions[key], (v) => change({ permissions: { ...form.permissions, [key]: v } }), !form.restrict);

  const title = mode === "set" ? x.dialogSet : x.dialogRemove;
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        ref={dialog}
        tabIndex={-1}
        className="modal security-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="security-title"
        aria-busy={busy}
        autoComplete="off"
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          e.stopPropagation();
          close();
        }}
        onSubmit={(e) => {
          e.preventDefault();
          void apply();
        }}
      >
        <header>
          <h2 id="security-title">{title}</h2>
          <button type="button" className="icon-button" aria-label={x.close} disabled={busy} onClick={close}>
            ×
          </button>
        </header>
        <StatusLine inspection={inspection} />
        {status && !status.permissionsTrusted && <p className="security-warning">{x.untrusted}</p>}
        {status && mode === "set" && (
          <>
            {check(x.requireOpen, form.requireOpen, (v) => change({ requireOpen: v }))}
            <div className="security-fields">
              {password(x.openPassword, form.openPassword, (v) => change({ openPassword: v }), { ref: first, disabled: !form.requireOpen })}
              {password(x.confirmPassword, form.openConfirm, (v) => change({ openConfirm: v }), { disabled: !form.requireOpen })}
            </div>
            {check(x.restrict, form.restrict, (v) => change({ restrict: v }))}
            <p className="security-hint">{x.restrictHint}</p>
            <div className="security-fields">
              {password(x.permissionsPassword, form.permissionsPassword, (v) => change({ permissionsPassword: v }), { disabled: !form.restrict })}
              {password(x.confirmPassword, form.permissionsConfirm, (v) => change({ permissionsConfirm: v }), { disabled: !form.restrict })}
            </div>
            <div className="security-permissions">
              {permission("print", x.allowPrint)}
              {permission("copy", x.allowCopy)}
              {permission("modify", x.allowModify)}
              {permission("annotate", x.allowAnnotate)}
            </div>
            <p className="security-hint">{x.aesNote}</p>
          </>
        )}
        {status && mode === "remove" && <p>{status.encrypted ? x.removeQuestion : x.nothingToRemove}</p>}
        {status && form.needsCurrent && (
          <>
            <p className="security-hint">{x.currentHint}</p>
            {password(x.currentPassword, form.currentPassword, (v) => change({ currentPassword: v }), { ref: current })}
          </>
        )}
        {status && check(x.showPasswords, show, setShow)}
        {problem && (
          <p role="alert" className="error-text">
            {problem}
          </p>
        )}
        <footer>
          <button type="button" disabled={busy} onClick={close}>
            {x.cancel}
          </button>
          <button type="submit" className="primary" disabled={!canApply}>
            {busy ? x.working : mode === "set" ? x.apply : x.remove}
          </button>
        </footer>
      </form>
    </div>
  );
}

function StatusLine({ inspection }: { inspection: Inspection }) {
  const x = useTextTable(securityExtras);
  if (inspection.state === "checking") return <p className="security-status">{x.checking}</p>;
  if (inspection.state === "failed")
    return (
      <p role="alert" className="error-text">
        {inspection.message}
      </p>
    );
  const s = inspection.status;
  if (!s.encrypted) return <p className="security-status">{x.notProtected}</p>;
  const restricted = Object.values(s.permissions).some((allowed) => !allowed);
  const parts = [
    x.protectedBy(s.method),
    s.openWithoutPassword ? "" : x.needsPassword,
    restricted ? x.restricted : "",
    s.weak ? x.weak : "",
  ];
  return <p className="security-status">{parts.filter(Boolean).join(" ")}</p>;
}
