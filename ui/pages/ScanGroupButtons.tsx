// The Home tab's picture buttons: a PDF from pictures, and pages to pictures.
import { useActiveDoc } from "../document/documentStore";
import { frameExtras, useTextTable } from "../i18n";
import { SmallButton } from "../kit/ribbonParts";
import { openCreateDialog, openExportDialog } from "./pictures/picturesActions";
import { picturesTexts } from "./pictures/picturesTexts";

export function FromImagesButton() {
  const x = useTextTable(frameExtras);
  const t = useTextTable(picturesTexts);
  return <SmallButton icon="images" label={x.fromImages} title={t.fromImagesTitle} onClick={() => openCreateDialog(true)} />;
}

export function ToImagesButton() {
  const x = useTextTable(frameExtras);
  const t = useTextTable(picturesTexts);
  const doc = useActiveDoc();
  return <SmallButton icon="images" label={x.toImages} title={t.toImagesTitle} disabled={!doc} onClick={() => doc && openExportDialog(doc.id)} />;
}
