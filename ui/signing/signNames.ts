// File names that signing offers: the signed copy and a new digital ID.

/** The signed copy: the document's name without ".pdf", formatted ("{name}_signed.pdf"). */
export function signedFileName(name: string, format: (base: string) => string): string {
  return format(name.replace(/\.pdf$/i, ""));
}

/** A new ID's .pfx: every run of characters a file name cannot hold becomes one blank. */
export function pfxFileName(name: string, fallback: string): string {
  const clean = name.replace(/[\\/:*?"<>|]+/g, " ").trim();
  return `${clean || fallback}.pfx`;
}
