// The Organize tab's Page Marks group: open the dialog in a mode, or remove a kind of mark.
import { useActiveDoc } from "../../document/documentStore";
import { frameExtras, useTextTable } from "../../i18n";
import { Column, LargeButton, RibbonGroup, SmallButton } from "../../kit/ribbonParts";
import { pagesTexts } from "../pagesTexts";
import { openMarksDialog, removeMarksOf, useRemoving } from "./marksActions";

export function MarksGroup() {
  const x = useTextTable(frameExtras);
  const t = useTextTable(pagesTexts);
  const doc = useActiveDoc();
  const removing = useRemoving();
  const off = !doc;
  return (
    <RibbonGroup label={x.groupPageMarks}>
      <LargeButton icon="text" label={x.watermark} title={t.watermarkTitle} disabled={off} onClick={() => doc && openMarksDialog("watermark", doc.id)} />
      <LargeButton icon="fitPage" label={x.headerFooter} title={t.headerFooterTitle} disabled={off} onClick={() => doc && openMarksDialog("headerFooter", doc.id)} />
      <LargeButton icon="first" label={x.pageNumbers} title={t.pageNumbersTitle} disabled={off} onClick={() => doc && openMarksDialog("pageNumbers", doc.id)} />
      <LargeButton icon="stamp" label={t.bates} title={t.batesTitle} disabled={off} onClick={() => doc && openMarksDialog("bates", doc.id)} />
      <Column>
        <SmallButton icon="trash" label={t.removeWatermark} title={`${t.removeWatermark}: ${t.removeTitle}`} disabled={off || removing} onClick={() => doc && void removeMarksOf(doc.id, "Watermark")} />
        <SmallButton icon="trash" label={t.removeHeaderFooter} title={`${t.removeHeaderFooter}: ${t.removeTitle}`} disabled={off || removing} onClick={() => doc && void removeMarksOf(doc.id, "HeaderFooter")} />
        <SmallButton icon="trash" label={t.removeBates} title={`${t.removeBates}: ${t.removeTitle}`} disabled={off || removing} onClick={() => doc && void removeMarksOf(doc.id, "Bates")} />
      </Column>
    </RibbonGroup>
  );
}
