// The Home tab's Edit Text button: a toggle of the cursor mode in which a click on a line edits it.
import { setCursorMode, useActiveDoc, useDocumentState } from "../../document/documentStore";
import { redactTexts, useTextTable } from "../../i18n";
import { LargeButton } from "../../kit/ribbonParts";

export function EditTextButton() {
  const t = useTextTable(redactTexts);
  const doc = useActiveDoc();
  const mode = useDocumentState((s) => s.cursorMode);
  return (
    <LargeButton
      icon="text"
      label={t.editText}
      title={`${t.editTextTitle}. ${t.editWarning}`}
      disabled={!doc}
      pressed={mode === "editText"}
      onClick={() => setCursorMode(mode === "editText" ? "select" : "editText")}
    />
  );
}
