// The Protect tab's Signatures group: the Signatures panel command; digital signing is still to come.
import { useActiveDoc, useDocumentState } from "../document/documentStore";
import { frameExtras, signingTexts, useTextTable } from "../i18n";
import { ComingButton, LargeButton, RibbonGroup } from "../kit/ribbonParts";
import { SIGNATURES_TAB, toggleSignaturesPanel } from "./signaturesPanel";

export function SignaturesGroup() {
  const x = useTextTable(frameExtras);
  const t = useTextTable(signingTexts);
  const doc = useActiveDoc();
  const shown = useDocumentState((s) => s.isSidebarOpen && s.sidebarTab === SIGNATURES_TAB);
  return (
    <RibbonGroup label={x.groupSignatures}>
      <ComingButton icon="edit" label={x.digitalSign} />
      <LargeButton icon="info" label={t.command} title={t.commandTip} disabled={!doc} pressed={!!doc && shown} onClick={toggleSignaturesPanel} />
    </RibbonGroup>
  );
}
