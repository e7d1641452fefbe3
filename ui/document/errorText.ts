// Turns a failure into the text a screen shows: code words become catalogue texts.
import { documentTexts } from "../i18n";

type CodeTexts = () => Readonly<Record<string, string>>;

const featureTexts = new Set<CodeTexts>();

/** A feature adds the texts of its own codes (signing, page tools and the like). */
export function registerErrorTexts(texts: CodeTexts): () => void {
  featureTexts.add(texts);
  return () => featureTexts.delete(texts);
}

const CODE = /^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$|^[A-Z]{4,}$/;

/** The catalogue text for a code word, else the error's own message. */
export function errorText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  const core = documentTexts();
  const codes = core as unknown as Readonly<Record<string, unknown>>;
  if (CODE.test(message) && typeof codes[message] === "string") return codes[message] as string;
  for (const texts of featureTexts) {
    const table = texts();
    if (message && Object.hasOwn(table, message)) return table[message];
  }
  // A code nobody maps is still no text for a user.
  if (!message || CODE.test(message)) return core.unknown;
  return message;
}
