// The text of a signing failure, apart from the session store so the store loads without the texts.
import { errorText } from "../document/errorText";
import { signTexts } from "../i18n";

/** The text of a signing failure: its code's text, else the core's. */
export function signErrorText(error: unknown): string {
  const t = signTexts();
  const codes = t.errors as Readonly<Record<string, string>>;
  const { code, detail } = (error ?? {}) as { code?: unknown; detail?: unknown };
  // The key's own algorithm is named, so an RSA key is never called something else.
  if (code === "KEY_UNSUPPORTED" && typeof detail === "string") return detail.startsWith("RSA:") ? t.keyUnreadable : t.keyUnsupported(detail);
  if (typeof code === "string" && Object.hasOwn(codes, code)) return codes[code];
  const message = error instanceof Error ? error.message : String(error);
  const head = message.split(":")[0];
  if (Object.hasOwn(codes, head)) return codes[head];
  return errorText(error);
}
