// The signed-document save guard: before a changed signed document is saved, ask first, with
// Cancel as the default and Save As offered, so the only signed copy is not overwritten unasked.
import { annotations } from "../document/annotationStore";
import { findDoc } from "../document/documentStore";
import { savesAsUpdate, type SaveGuard } from "../document/saving";
import { signingTexts } from "../i18n";
import type { SignatureResult } from "./pdfVerify";
import { checkSignatures, wasSeenSigned } from "./signatureCheck";

import { guardQuestion, type GuardAnswer } from "./guardQuestion";

export { guardQuestion };

const confirmed = new Set<string>();

function ask(text: string, offerSaveAs: boolean): Promise<GuardAnswer> {
  return new Promise((resolve) => {
    guardQuestion.set({
      text,
      offerSaveAs,
      answer: (choice) => {
        guardQuestion.set(null);
        resolve(choice);
      },
    });
  });
}

/** The check's results, or null when the check itself failed. */
async function resultsOf(id: string): Promise<SignatureResult[] | null> {
  const record = findDoc(id);
  if (!record) return [];
  try {
    return await checkSignatures(id, record.pdfDoc);
  } catch {
    return null;
  }
}

/**
 * When verification failed, the raw bytes still tell whether there is a signature to lose, and
 * the form's objects tell it when the signature sits in compressed object streams.
 */
async function signedByScan(id: string): Promise<boolean> {
  const record = findDoc(id);
  if (!record) return false;
  try {
    const bytes = await record.pdfDoc.getData();
    const { hasSignatures } = await import("./pdfVerify");
    if (hasSignatures(bytes)) return true;
    return (await import("../document/pdf/signedInObjects")).signedInObjects(bytes);
  } catch {
    return false;
  }
}

export const signedDocumentGuard: SaveGuard = async (id, saveAs) => {
  if (confirmed.has(id) || !annotations.isDirty(id)) return true;
  const results = await resultsOf(id);
  const signedNow = results ? results.length > 0 : await signedByScan(id);
  if (!signedNow && !wasSeenSigned(id)) return true;
  const t = signingTexts();
  // Form values (which the engine appends) and annotations written as an incremental update
  // leave the signatures in place; anything else is a rewrite.
  const appended = annotations.list(id).length === 0 || (await savesAsUpdate(id).catch(() => false));
  const rewrite = !appended || !results || results.length === 0 || results.some((r) => !r.byteRangeOk || r.digestOk === false);
  const choice = await ask(rewrite ? t.guardRewrite : t.guardAppend, !saveAs);
  if (choice === "save") {
    confirmed.add(id);
    return true;
  }
  return choice === "saveAs" ? "saveAs" : false;
};

/** For tests: forget the confirmations of this run. */
export function resetGuardForTests(): void {
  confirmed.clear();
  guardQuestion.set(null);
}
