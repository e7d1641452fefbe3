// Registers the writer that turns unsaved items into PDF annotations for every save.
import { userName } from "../document/bridge";
import { registerItemsWriter } from "../document/saving";
import { locale } from "../i18n";
import { DEFAULT_AUTHOR } from "./writer/author";

export function installItemsWriter(): () => void {
  registerItemsWriter(async (plain, items) => {
    // The writer loads on the first save, keeping it out of start-up.
    const [{ writeAnnotationItems }, author] = await Promise.all([import("./writer"), userName()]);
    return writeAnnotationItems(plain, items, author || DEFAULT_AUTHOR, { locale: locale() });
  });
  return () => registerItemsWriter(null);
}
