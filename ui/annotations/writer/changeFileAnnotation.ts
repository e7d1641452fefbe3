// The app's road for changing an annotation already in the file; failures toast through the edit queue.
import { setTools } from "../../document/annotationStore";
import { applyDocumentEdit } from "../../document/documentEdit";
import type { FileAnnotationAction } from "./fileEdit";

export async function changeFileAnnotation(docId: string, page: number, engineId: string, action: FileAnnotationAction): Promise<boolean> {
  // The writer loads on first use, keeping it out of start-up.
  const ok = await applyDocumentEdit(docId, async (bytes) => (await import("./fileEdit")).editFileAnnotationBytes(bytes, page, engineId, action));
  if (ok) setTools({ selectedFileAnnot: null });
  return ok;
}
