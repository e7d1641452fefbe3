// The pop-up beside a text selection: highlight it or copy it.
import { useLanguage } from "../../i18n";
import { useStore } from "../../document/store";
import { notify } from "../../document/toasts";
import { toolTexts } from "../toolTexts";
import { LinkDialog } from "./LinkDialog";
import { hideSelectionPopup, markSelection, selectionPopup } from "./textMarkup";

/** The annotation tools' window-wide parts: the selection pop-up and the link dialog. */
export function AnnotationChrome() {
  return (
    <>
      <SelectionPopup />
      <LinkDialog />
    </>
  );
}

async function copySelection(): Promise<void> {
  const text = window.getSelection()?.toString() ?? "";
  try {
    await navigator.clipboard.writeText(text);
    notify(toolTexts().copied);
  } catch {
    document.execCommand("copy");
  }
}

export function SelectionPopup() {
  useLanguage();
  const at = useStore(selectionPopup, (s) => s);
  if (!at) return null;
  const t = toolTexts();
  return (
    <div className="nv-selection-popup" style={{ left: at.left, top: at.top }} onMouseDown={(e) => e.preventDefault()}>
      <button
        type="button"
        onClick={() => {
          markSelection("markup");
          hideSelectionPopup();
        }}
      >
        {t.highlight}
      </button>
      <button
        type="button"
        onClick={() => {
          void copySelection();
          hideSelectionPopup();
        }}
      >
        {t.copy}
      </button>
    </div>
  );
}
