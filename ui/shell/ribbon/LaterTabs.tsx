// The Comment, Organize and Protect tabs: groups whose features have not landed are shown disabled.
import { frameExtras, securityExtras, useTextTable } from "../../i18n";
import { ToolsGroup } from "./HomeTab";
import { openSecurityDialog } from "../../security/securityDialogStore";
import { annotations, useCanUndo, useIsDirty } from "../../annotations/annotationStore";
import { saveDocument } from "../../annotations/save";
import { useTexts } from "../../i18n";
import { useActiveDoc } from "../documentStore";
import { notify } from "../toasts";
import { ComingButton, LargeButton, RibbonGroup } from "./parts";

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
      <SaveGroup />
    </>
  );
}

function SaveGroup() {
  const x = useTextTable(frameExtras);
  const t = useTexts();
  const doc = useActiveDoc();
  const id = doc?.id ?? "";
  const dirty = useIsDirty(id);
  const canUndo = useCanUndo(id);
  const undo = async () => {
    if (doc && (await annotations.undo(doc.id))) notify(t.annot.undone);
  };
  return (
    <RibbonGroup label={x.groupSave}>
      <LargeButton icon="rotateLeft" label={x.undo} title={`${x.undo} (Ctrl+Z)`} disabled={!doc || !canUndo} onClick={() => void undo()} />
      <LargeButton icon="save" label={x.save} title={`${x.save} (Ctrl+S)`} disabled={!doc || !dirty} onClick={() => void saveDocument(false)} />
      <LargeButton icon="save" label={x.saveAs} title={`${x.saveAs} (Ctrl+Shift+S)`} disabled={!doc} onClick={() => void saveDocument(true)} />
    </RibbonGroup>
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
      <SecurityGroup />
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

function SecurityGroup() {
  const x = useTextTable(frameExtras);
  const s = useTextTable(securityExtras);
  const doc = useActiveDoc();
  return (
    <RibbonGroup label={x.groupSecurity}>
      <LargeButton icon="lock" label={x.password} title={s.passwordTitle} disabled={!doc} onClick={() => doc && openSecurityDialog("set", doc.id)} />
      <LargeButton icon="lock" label={x.removeSecurity} title={s.removeTitle} disabled={!doc} onClick={() => doc && openSecurityDialog("remove", doc.id)} />
    </RibbonGroup>
  );
}
