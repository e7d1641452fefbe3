// The Protect tab's Digital Signature group: Sign (box placement), Invisible, New ID and the
// Signatures panel.
import { useActiveDoc, useDocumentState } from "../document/documentStore";
import { signTexts, signingTexts, useTextTable } from "../i18n";
import { Column, LargeButton, RibbonGroup, SmallButton } from "../kit/ribbonParts";
import { createNewId, signInvisibly, toggleSignPlacement } from "./signCommands";
import { useSignUi } from "./signSession";
import { SIGNATURES_TAB, toggleSignaturesPanel } from "./signaturesPanel";

export function SignaturesGroup() {
  const s = useTextTable(signTexts);
  const t = useTextTable(signingTexts);
  const doc = useActiveDoc();
  const shown = useDocumentState((st) => st.isSidebarOpen && st.sidebarTab === SIGNATURES_TAB);
  const placing = useSignUi((u) => !!doc && u.placingDocId === doc.id);
  return (
    <RibbonGroup label={s.group}>
      <LargeButton icon="edit" label={s.sign} title={s.signTip} disabled={!doc} pressed={placing} onClick={toggleSignPlacement} />
      <Column>
        <SmallButton icon="signature" label={s.invisible} title={s.invisibleTip} disabled={!doc} onClick={signInvisibly} />
        <SmallButton icon="lock" label={s.newId} title={s.newIdTip} onClick={createNewId} />
      </Column>
      <LargeButton icon="info" label={t.command} title={t.commandTip} disabled={!doc} pressed={!!doc && shown} onClick={toggleSignaturesPanel} />
    </RibbonGroup>
  );
}
