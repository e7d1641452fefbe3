// The Protect tab's Redact group: marking text and areas, and applying the marks.
import { useItems, useTools } from "../../document/annotationStore";
import { useActiveDoc, useDocumentState } from "../../document/documentStore";
import { redactTexts, useTextTable } from "../../i18n";
import { LargeButton, RibbonGroup } from "../../kit/ribbonParts";
import { useStore } from "../../document/store";
import { chooseTool, isToolActive } from "../toolMode";
import { applyRedaction, redactBusy } from "../redact/redactActions";

export function RedactGroup() {
  const t = useTextTable(redactTexts);
  const doc = useActiveDoc();
  const mode = useDocumentState((s) => s.cursorMode);
  const tools = useTools();
  const items = useItems(doc?.id ?? "");
  const busy = useStore(redactBusy, (v) => v);
  const none = !doc;
  const marked = items.some((i) => i.kind === "redact");
  return (
    <RibbonGroup label={t.title}>
      <LargeButton icon="edit" label={t.markText} title={t.markTextTitle} disabled={none} pressed={isToolActive("redact", mode, tools, { redactMode: "text" })} onClick={() => chooseTool("redact", { redactMode: "text" })} />
      <LargeButton icon="fitVisible" label={t.markArea} title={t.markAreaTitle} disabled={none} pressed={isToolActive("redact", mode, tools, { redactMode: "area" })} onClick={() => chooseTool("redact", { redactMode: "area" })} />
      <LargeButton icon="select" label={t.apply} title={t.applyTitle} disabled={none || !marked || busy} onClick={() => doc && void applyRedaction(doc.id)} />
    </RibbonGroup>
  );
}
