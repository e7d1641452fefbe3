// The OCR command of the Home tab's Scan & Images group.
import { useActiveDoc } from "../../document/documentStore";
import { useTextTable } from "../../i18n";
import { SmallButton } from "../../kit/ribbonParts";
import { openOcrDialog } from "./ocrDialogStore";
import { ocrTexts } from "./ocrTexts";

export function OcrButton() {
  const t = useTextTable(ocrTexts);
  const doc = useActiveDoc();
  return <SmallButton icon="ocr" label={t.command} title={t.commandTitle} disabled={!doc} onClick={() => doc && openOcrDialog(doc.id)} />;
}
