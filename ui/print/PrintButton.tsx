// The ribbon's Print command for the active document.
import { useActiveDoc } from "../document/documentStore";
import { useTexts } from "../i18n";
import { SmallButton } from "../kit/ribbonParts";
import { openPrintDialog } from "./printDialogStore";

export function PrintButton() {
  const t = useTexts();
  const doc = useActiveDoc();
  return (
    <SmallButton icon="print" label={t.ribbon.print} title={t.ribbon.printTitle} disabled={!doc} onClick={() => doc && openPrintDialog(doc.id)} />
  );
}
