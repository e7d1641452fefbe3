// The Comment, Organize and Protect tabs: their groups are shown, disabled, until their features land.
import { frameExtras, useTextTable } from "../../i18n";
import { ToolsGroup } from "./HomeTab";
import { ComingButton, RibbonGroup } from "./parts";

export function CommentTab() {
  const x = useTextTable(frameExtras);
  return (
    <>
      <ToolsGroup />
      <RibbonGroup label={x.groupMarkup}>
        <ComingButton icon="edit" label={x.highlight} />
        <ComingButton icon="edit" label={x.underline} />
        <ComingButton icon="edit" label={x.strikeout} />
        <ComingButton icon="comment" label={x.note} />
        <ComingButton icon="textViewer" label={x.typewriter} />
      </RibbonGroup>
      <RibbonGroup label={x.groupDrawing}>
        <ComingButton icon="edit" label={x.pencil} />
        <ComingButton icon="fitVisible" label={x.rectangle} />
        <ComingButton icon="recent" label={x.ellipse} />
        <ComingButton icon="back" label={x.line} size="small" />
        <ComingButton icon="forward" label={x.arrow} size="small" />
      </RibbonGroup>
      <RibbonGroup label={x.groupMeasure}>
        <ComingButton icon="fitWidth" label={x.distance} />
        <ComingButton icon="fitPage" label={x.area} />
      </RibbonGroup>
      <RibbonGroup label={x.groupInsert}>
        <ComingButton icon="images" label={x.image} />
        <ComingButton icon="file" label={x.attachFile} />
        <ComingButton icon="forward" label={x.link} />
      </RibbonGroup>
      <RibbonGroup label={x.groupFillSign}>
        <ComingButton icon="defaultApp" label={x.stamp} />
        <ComingButton icon="edit" label={x.sign} />
      </RibbonGroup>
      <RibbonGroup label={x.groupSave}>
        <ComingButton icon="rotateLeft" label={x.undo} />
        <ComingButton icon="save" label={x.save} />
        <ComingButton icon="save" label={x.saveAs} />
      </RibbonGroup>
    </>
  );
}

export function OrganizeTab() {
  const x = useTextTable(frameExtras);
  return (
    <>
      <ToolsGroup />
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

export function ProtectTab() {
  const x = useTextTable(frameExtras);
  return (
    <>
      <ToolsGroup />
      <RibbonGroup label={x.groupSecurity}>
        <ComingButton icon="lock" label={x.password} />
        <ComingButton icon="lock" label={x.removeSecurity} />
      </RibbonGroup>
      <RibbonGroup label={x.groupRedact}>
        <ComingButton icon="edit" label={x.redactText} />
        <ComingButton icon="fitVisible" label={x.redactArea} />
        <ComingButton icon="select" label={x.redactApply} />
      </RibbonGroup>
      <RibbonGroup label={x.groupSignatures}>
        <ComingButton icon="edit" label={x.digitalSign} />
        <ComingButton icon="info" label={x.signatures} />
      </RibbonGroup>
    </>
  );
}
