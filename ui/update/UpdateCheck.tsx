// The About page's manual check: the button, then what it found.
import { useState } from "react";
import { insideHost } from "../document/bridge";
import { notify } from "../document/toasts";
import { useTexts } from "../i18n";
import { announceUpdate, checkForOffer } from "./updateActions";

type Outcome = { kind: "none" } | { kind: "found"; version: string } | null;

export function UpdateCheck() {
  const t = useTexts().backstage;
  const [checking, setChecking] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);

  const check = async () => {
    setChecking(true);
    setOutcome(null);
    try {
      const offer = await checkForOffer();
      if (offer) {
        announceUpdate(offer);
        setOutcome({ kind: "found", version: offer.version });
      } else {
        setOutcome({ kind: "none" });
      }
    } catch (error) {
      notify(t.checkFailed(error instanceof Error ? error.message : String(error)), "error");
    } finally {
      setChecking(false);
    }
  };

  return (
    <div className="bs-update-check">
      <button type="button" disabled={checking} onClick={() => void check()}>
        {checking ? t.checking : t.checkUpdates}
      </button>
      {outcome && (
        <p role="status">
          {outcome.kind === "found" ? t.updateFound(outcome.version) : insideHost ? t.upToDate : t.installedOnly}
        </p>
      )}
    </div>
  );
}
