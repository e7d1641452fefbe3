// The Signatures panel: every signature of the active document with its checks and details, from
// the document's one shared verification.
import { useEffect, useRef, useState } from "react";
import { openFromFile } from "../document/documents";
import type { EngineDocument } from "../document/pdfEngine";
import { notify } from "../document/toasts";
import { signingTexts, useTextTable } from "../i18n";
import { useLanguage } from "../i18n/language";
import { useStore } from "../document/store";
import type { SidebarPanelProps } from "../kit/sidebarPanel";
import type { SignatureResult } from "./pdfVerify";
import type { TrustVerdict } from "./trust";
import { addTrusted, certificateName, isUserTrusted, removeTrusted, trustOf, userTrusted } from "./trustStore";
import { checkSignatures } from "./signatureCheck";
import {
  checkLines,
  dateFormatter,
  errorLine,
  offersSignedVersion,
  placeText,
  properties,
  signedVersionName,
  signerName,
  statusText,
} from "./signatureLines";
import "./signatures.css";

type State = { kind: "pending" } | { kind: "done"; results: SignatureResult[] } | { kind: "failed"; error: string };

const ICONS = { valid: "✔", warning: "!", invalid: "✖" } as const;
const LINE_MARKS = { ok: "✔", bad: "✖", note: "•" } as const;

/** Opens bytes [0, signedLength) of the document as a new document. */
async function openSignedVersion(doc: EngineDocument, name: string, r: SignatureResult, position: number): Promise<void> {
  const bytes = (await doc.getData()).slice(0, r.signedLength);
  await openFromFile({ name: signedVersionName(name, position, signingTexts()), arrayBuffer: async () => bytes.buffer });
}

export function SignaturesPanel({ doc, goToPage }: SidebarPanelProps) {
  const t = useTextTable(signingTexts);
  const language = useLanguage();
  const [state, setState] = useState<State>({ kind: "pending" });
  const [open, setOpen] = useState<ReadonlySet<number>>(new Set());
  const [round, setRound] = useState(0);
  // Validate again repeats the check for the engine document it was pressed for, and only once.
  const again = useRef<EngineDocument | null>(null);
  const engine = doc.pdfDoc;

  useEffect(() => {
    let current = true;
    setState({ kind: "pending" });
    const bypass = again.current === engine;
    again.current = null;
    checkSignatures(doc.id, engine, bypass).then(
      (results) => {
        // A result for an engine document that is no longer shown is dropped.
        if (!current) return;
        setState({ kind: "done", results });
        setOpen(new Set(results.length === 1 ? [0] : []));
      },
      (error: unknown) => current && setState({ kind: "failed", error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      current = false;
    };
  }, [doc.id, engine, round]);

  // Whether someone trusted vouches for each signer, again whenever the user's list changes.
  const trusted = useStore(userTrusted, (list) => list);
  const [trust, setTrust] = useState<readonly (TrustVerdict | null)[]>([]);
  useEffect(() => {
    if (state.kind !== "done") return;
    let current = true;
    setTrust([]);
    Promise.all(state.results.map((r) => trustOf(r).catch(() => null))).then((verdicts) => current && setTrust(verdicts));
    return () => {
      current = false;
    };
  }, [state, trusted]);

  const date = dateFormatter(language);
  const results = state.kind === "done" ? state.results : [];
  const toggle = (i: number) =>
    setOpen((s) => {
      const next = new Set(s);
      if (!next.delete(i)) next.add(i);
      return next;
    });

  return (
    <div className="nv-sig" data-signatures-panel>
      <div className="nv-sig-bar">
        <button
          type="button"
          className="nv-sig-again"
          disabled={state.kind === "pending"}
          onClick={() => {
            again.current = engine;
            setRound((n) => n + 1);
          }}
        >
          {t.revalidate}
        </button>
      </div>
      {state.kind === "pending" && <p className="nv-sb-empty">{t.pending}</p>}
      {state.kind === "failed" && <p className="nv-sb-empty">{state.error}</p>}
      {state.kind === "done" && results.length === 0 && <p className="nv-sb-empty">{t.none}</p>}
      <ul className="nv-sig-list">
        {results.map((r, i) => {
          const expanded = open.has(i);
          const time = r.signingTime !== null ? t.on(date(r.signingTime)) : t.timeUnknown;
          const error = errorLine(r);
          return (
            <li key={`${r.fieldName}-${i}`} className={`nv-sig-item nv-sig-${r.status}`} data-signature={r.status}>
              <button
                type="button"
                className="nv-sig-head"
                title={t.goTo}
                aria-expanded={expanded}
                onClick={() => {
                  if (r.page !== null) goToPage(r.page);
                  toggle(i);
                }}
              >
                <span className="nv-sig-icon" aria-hidden="true">
                  {ICONS[r.status]}
                </span>
                <span className="nv-sig-title">
                  {r.fieldName}: {t.signedBy(signerName(r, t))}
                </span>
                <span className="nv-sig-status">
                  {statusText(r, t)} · {placeText(r, t)}
                  {r.signer && (
                    <span
                      className={`nv-sig-identity${trust[i]?.trusted ? " nv-sig-identity-confirmed" : ""}`}
                      data-identity={trust[i]?.trusted ? "confirmed" : "unconfirmed"}
                      title={trust[i]?.trusted ? t.identityConfirmedTip : t.identityNotConfirmedTip}
                      aria-label={trust[i]?.trusted ? t.identityConfirmedTip : t.identityNotConfirmedTip}
                    >
                      {trust[i]?.trusted ? "🛡" : "?"}
                    </span>
                  )}
                </span>
              </button>
              {expanded && (
                <div className="nv-sig-body">
                  <p className="nv-sig-who">
                    {t.signedBy(signerName(r, t))} {time}
                    {r.signer?.subject.email ? ` <${r.signer.subject.email}>` : ""}
                  </p>
                  <ul className="nv-sig-lines">
                    {checkLines(r, t, date, trust[i]).map((line, n) => {
                      const kind = line.ok === null ? "note" : line.ok ? "ok" : "bad";
                      return (
                        <li key={n} className={`nv-sig-line nv-sig-line-${kind}`} data-check={kind}>
                          <span aria-hidden="true">{LINE_MARKS[kind]}</span> {line.text}
                        </li>
                      );
                    })}
                  </ul>
                  <dl className="nv-sig-props">
                    {properties(r, t).map((p) => (
                      <div key={p.label}>
                        <dt>{p.label}</dt>
                        <dd>{p.value}</dd>
                      </div>
                    ))}
                  </dl>
                  {error && <p className="nv-sig-error">{error}</p>}
                  {r.signer && (
                    <button
                      type="button"
                      className="nv-sig-trust"
                      data-trust-toggle
                      title={isUserTrusted(r.signer) ? undefined : t.trustCertificateTip}
                      onClick={() => (isUserTrusted(r.signer!) ? removeTrusted(r.signer!) : addTrusted(r.signer!))}
                    >
                      {isUserTrusted(r.signer) ? t.untrustCertificate : t.trustCertificate}
                    </button>
                  )}
                  {offersSignedVersion(r) && (
                    <button
                      type="button"
                      className="nv-sig-version"
                      title={t.signedVersionTip}
                      onClick={() => void openSignedVersion(engine, doc.name, r, i + 1).catch((e: unknown) => notify(String(e), "error"))}
                    >
                      {t.signedVersion}
                    </button>
                  )}
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {trusted.length > 0 && (
        <section className="nv-sig-trusted" data-trusted-list>
          <h3>{t.trustedTitle}</h3>
          <ul>
            {trusted.map((cert) => (
              <li key={cert.serialHex + cert.issuer.text}>
                <span title={cert.subject.text}>{certificateName(cert)}</span>
                <button type="button" onClick={() => removeTrusted(cert)}>
                  {t.trustedRemove}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
