// The Organize tab's page groups: page changes and page marks, shown until they are built.
import { frameExtras, useTextTable } from "../i18n";
import { ComingButton, RibbonGroup } from "../kit/ribbonParts";

export function PagesGroups() {
  const x = useTextTable(frameExtras);
  return (
    <>
      <RibbonGroup label={x.groupPages}>
        <ComingButton icon="rotateLeft" label={x.rotatePagesLeft} />
        <ComingButton icon="rotateRight" label={x.rotatePagesRight} />
        <ComingButton icon="trash" label={x.deletePages} />
        <ComingButton icon="pages" label={x.extractPages} />
        <ComingButton icon="file" label={x.insertPages} />
      </RibbonGroup>
      <RibbonGroup label={x.groupPageMarks}>
        <ComingButton icon="text" label={x.watermark} />
        <ComingButton icon="fitPage" label={x.headerFooter} />
        <ComingButton icon="first" label={x.pageNumbers} />
      </RibbonGroup>
    </>
  );
}
