// The update notice in the lower-left corner: offer, download progress, installing, failure.
import { useEffect } from "react";
import { updateTexts, useTextTable, useTexts } from "../i18n";
import {
  dismissNotice,
  installFromNotice,
  listenForOffers,
  openDownloadPageFromNotice,
  scheduleAutomaticCheck,
  useNotice,
} from "./updateActions";
import { isBusy, primaryAction } from "./updateOps";
import "./update.css";

export function UpdateNotice() {
  const notice = useNotice();
  const t = useTexts().update;
  const u = useTextTable(updateTexts);

  useEffect(() => {
    const stopListening = listenForOffers();
    const cancelCheck = scheduleAutomaticCheck();
    return () => {
      stopListening();
      cancelCheck();
    };
  }, []);

  const { offer, state, dismissed } = notice;
  if (!offer || dismissed) return null;

  const title =
    state.kind === "offered"
      ? t.available(offer.version)
      : state.kind === "downloading"
        ? state.percent === null
          ? t.downloading
          : t.downloadingPercent(state.percent)
        : state.kind === "installing"
          ? t.installing
          : t.failed;
  const text =
    state.kind === "offered"
      ? offer.edition === "portable"
        ? u.selfUpdateText
        : u.packageManagedText
      : state.kind === "failed"
        ? state.message
        : null;
  const primary = primaryAction(notice);

  return (
    <section className="update-notice" role="status" aria-label={t.label}>
      <div className="update-notice-head">
        <strong>{title}</strong>
        {!isBusy(state) && (
          <button type="button" className="icon-button" title={t.later} aria-label={t.later} onClick={dismissNotice}>
            ×
          </button>
        )}
      </div>
      {text && <p>{text}</p>}
      {offer.notes && state.kind === "offered" && <p className="update-notice-notes">{offer.notes}</p>}
      {state.kind === "downloading" && (
        <progress max={100} {...(state.percent === null ? {} : { value: state.percent })} aria-label={title} />
      )}
      {primary && (
        <div className="update-notice-actions">
          <button
            type="button"
            className="primary"
            onClick={() => void (primary === "openDownloadPage" ? openDownloadPageFromNotice() : installFromNotice())}
          >
            {primary === "openDownloadPage" ? t.openDownloadPage : primary === "install" ? t.install : t.retry}
          </button>
          <button type="button" onClick={dismissNotice}>
            {t.later}
          </button>
        </div>
      )}
    </section>
  );
}
