// The Sign command of the Comment tab's Fill & Sign group: opens the visible-signature dialog.
import { useActiveDoc } from "../document/documentStore";
import { signTexts, useTextTable } from "../i18n";
import { LargeButton } from "../kit/ribbonParts";
import { openAddSignature } from "./AddSignatureDialog";

export function FillSignButton() {
  const t = useTextTable(signTexts);
  const doc = useActiveDoc();
  return <LargeButton icon="signature" label={t.fillSign} title={t.fillSignTip} disabled={!doc} onClick={openAddSignature} />;
}
