// Connects the document core's own parts, which would otherwise import each other in a circle.
import { registerDocumentReplacer } from "./annotationStore";
import { registerSaveBeforeClose, replaceDocument } from "./documents";
import { saveDocument } from "./saving";

export function startDocumentCore(): () => void {
  registerDocumentReplacer(replaceDocument);
  registerSaveBeforeClose((id) => saveDocument(false, id));
  return () => {
    registerDocumentReplacer(null);
    registerSaveBeforeClose(null);
  };
}
