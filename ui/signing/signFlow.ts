// Sign and Save As: checks, the unsaved items written first, signPdf, our own verifier over the
// new bytes, then the save-as and the open document replaced by the signed file.
import { annotations } from "../document/annotationStore";
import { insideHost, saveFile } from "../document/bridge";
import { runInDocumentQueue } from "../document/documentEdit";
import { findDoc } from "../document/documentStore";
import { commitReplacement, discardReplacement, documentBytes, loadReplacement, openFromFile } from "../document/documents";
import { isEncrypted } from "../document/pdf/isEncrypted";
import { assetFonts } from "../document/pdf/notoSans";
import { bytesWithItems } from "../document/saving";
import { signTexts } from "../i18n";
import { checkIdForSigning, type DigitalId } from "./digitalId";
import { SignError } from "./pdfSign";
import type { SignTarget } from "./signSession";
import { signedFileName } from "./signNames";
import { checkSignedBytes } from "./signedCheck";
import { verifyElsewhere } from "./verifyClient";

export interface SignChoices {
  readonly id: DigitalId | null;
  readonly reason: string;
  readonly location: string;
  readonly contact: string;
  readonly showDetails: boolean;
  readonly image: Uint8Array | null;
}

/** Signs the document and saves it under a new name; resolves to the file name, or null when the save was cancelled. */
export async function signAndSave(target: SignTarget, choices: SignChoices, defaultName: (base: string) => string): Promise<string | null> {
  const { id } = choices;
  if (!id) throw new SignError("needId");
  checkIdForSigning(id);
  return runInDocumentQueue(target.docId, async () => {
    const record = findDoc(target.docId);
    if (!record) return null;
    const current = await documentBytes(record);
    if (isEncrypted(current)) throw new SignError("ENCRYPTED");
    const items = annotations.list(record.id);
    const [plain, { signPdf }, fonts] = await Promise.all([
      items.length > 0 ? bytesWithItems(record, items) : Promise.resolve(current),
      import("./pdfSign"),
      assetFonts(),
    ]);
    const before = (await verifyElsewhere(plain.slice(), true)).length;
    const signed = await signPdf(plain, {
      id,
      page: target.page - 1,
      rect: target.rect,
      reason: choices.reason,
      location: choices.location,
      contact: choices.contact,
      showDetails: choices.showDetails,
      image: choices.image,
      fontBytes: fonts.regular,
      labels: signTexts().labels,
    });
    await checkSignedBytes(before, signed);
    const name = signedFileName(record.name, defaultName);
    if (!insideHost) {
      await saveFile(name, signed);
      await openFromFile({ name, arrayBuffer: async () => signed.slice().buffer });
      return name;
    }
    const replacement = await loadReplacement(record.id, signed);
    let committed = false;
    try {
      const chosen = await saveFile(name, signed);
      if (!chosen) return null;
      const fileName = chosen.split(/[\\/]/).pop() || name;
      commitReplacement(record.id, replacement, { path: chosen, name: fileName });
      committed = true;
      annotations.clearSaved(record.id, items);
      return fileName;
    } finally {
      if (!committed) discardReplacement(replacement);
    }
  });
}
