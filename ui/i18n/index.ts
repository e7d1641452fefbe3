export { en, type Catalogue } from "./en";
export { vi } from "./vi";
export {
  languages,
  LANGUAGE_STORAGE_KEY,
  readStoredLanguage,
  getLanguage,
  setLanguage,
  subscribeLanguage,
  locale,
  texts,
  useLanguage,
  useTexts,
  type Language,
  type LanguageId,
} from "./language";
export { defineTexts, useTextTable } from "./defineTexts";
export { translation, type SameShape, type Texts, type TextEntry, type TextTree } from "./textTable";
export { viewExtras } from "./viewExtras";
export { frameExtras } from "./frameExtras";
export { securityExtras } from "./securityExtras";
export { signingTexts } from "./signingTexts";
export { documentTexts } from "./documentTexts";
export { printTexts } from "./printTexts";
export { repairTexts } from "./repairTexts";
export { signTexts } from "./signTexts";
export { redactTexts } from "./redactTexts";
export { stampTexts } from "./stampTexts";
export { updateTexts } from "./updateTexts";
