// The Protect tab's Signatures group, shown until signing and verification are built.
import { frameExtras, useTextTable } from "../i18n";
import { ComingButton, RibbonGroup } from "../kit/ribbonParts";

export function SignaturesGroup() {
  const x = useTextTable(frameExtras);
  return (
    <RibbonGroup label={x.groupSignatures}>
      <ComingButton icon="edit" label={x.digitalSign} />
      <ComingButton icon="info" label={x.signatures} />
    </RibbonGroup>
  );
}
