// What a typed link address becomes: a URI the writer can store, or null when it is not one.
const KNOWN_SCHEME = /^(https?|mailto|ftp):/i;
const EMAIL = /^[^@\s]+@[^@\s]*\.[^@\s]*$/;
const HOST = /^[\w-]+(\.[\w-]+)+(:\d+)?(\/\S*)?$/;

export function normaliseAddress(input: string): string | null {
  const text = input.trim();
  if (!text) return null;
  if (KNOWN_SCHEME.test(text)) return text;
  if (EMAIL.test(text)) return `mailto:${text}`;
  if (HOST.test(text)) return `https://${text}`;
  return null;
}
