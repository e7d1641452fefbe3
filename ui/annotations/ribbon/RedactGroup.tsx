// The Protect tab's Redact group, shown until redaction is built.
import { frameExtras, useTextTable } from "../../i18n";
import { ComingButton, RibbonGroup } from "../../kit/ribbonParts";

export function RedactGroup() {
  const x = useTextTable(frameExtras);
  return (
    <RibbonGroup label={x.groupRedact}>
      <ComingButton icon="edit" label={x.redactText} />
      <ComingButton icon="fitVisible" label={x.redactArea} />
      <ComingButton icon="select" label={x.redactApply} />
    </RibbonGroup>
  );
}
