// The Protect tab's Security group: set or remove password protection.
import { useActiveDoc } from "../document/documentStore";
import { frameExtras, securityExtras, useTextTable } from "../i18n";
import { LargeButton, RibbonGroup } from "../kit/ribbonParts";
import { openSecurityDialog } from "./securityDialogStore";

export function SecurityGroup() {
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
