// Registers the writer that turns unsaved items into PDF annotations for every save.
import { registerItemsWriter } from "../document/saving";
import { locale } from "../i18n";
import { commentAuthor } from "./commentAuthor";

export function installItemsWriter(): () => void {
  registerItemsWriter(async (plain, items, mode) => {
    // The writer loads on the first save, keeping it out of start-up.
    const [{ writeAnnotationItems }, author] = await Promise.all([import("./writer"), commentAuthor()]);
    return writeAnnotationItems(plain, items, author, { locale: locale(), asUpdate: mode?.asUpdate });
  });
  return () => registerItemsWriter(null);
}
