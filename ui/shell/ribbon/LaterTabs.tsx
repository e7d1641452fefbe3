// The Organize and Protect tabs: groups whose features have not landed are shown disabled.
import { frameExtras, securityExtras, useTextTable } from "../../i18n";
import { ToolsGroup } from "./HomeTab";
import { openSecurityDialog } from "../../security/securityDialogStore";
import { useActiveDoc } from "../../document/documentStore";
import { ComingButton, LargeButton, RibbonGroup } from "../../kit/ribbonParts";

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
