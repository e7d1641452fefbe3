// Where a link leads: allowed external addresses, internal destinations and named actions.
import { insideHost, openExternal } from "../document/bridge";
import { texts } from "../i18n";

/** Only web and mail addresses leave the program; the check ignores letter case. */
export function isOpenableUrl(url: string): boolean {
  return /^(https?:|mailto:)/i.test(url);
}

/** Opens an allowed address through the host, or in a new browsing context without opener outside it. */
export async function openUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) throw new Error(texts().feat.links.blocked);
  if (insideHost) await openExternal(url);
  else window.open(url, "_blank", "noopener,noreferrer");
}

/** The engine operations a destination lookup needs. */
export interface DestinationSource {
  getDestination(id: string): Promise<unknown[] | null>;
  getPageIndex(ref: { num: number; gen: number }): Promise<number>;
}

/** The 1-based page a named or explicit destination points at, or null when it cannot be resolved. */
export async function destinationPage(doc: DestinationSource, dest: unknown): Promise<number | null> {
  try {
    const explicit = typeof dest === "string" ? await doc.getDestination(dest) : dest;
    if (!Array.isArray(explicit) || explicit.length === 0) return null;
    const target = explicit[0] as unknown;
    if (target && typeof target === "object" && typeof (target as { num?: unknown }).num === "number") {
      return (await doc.getPageIndex(target as { num: number; gen: number })) + 1;
    }
    // Some writers store a page index instead of a page reference.
    if (typeof target === "number" && Number.isInteger(target) && target >= 0) return target + 1;
    return null;
  } catch {
    return null;
  }
}

/** The page a named action goes to, or null for actions the viewer does not follow. */
export function namedActionPage(action: string, currentPage: number, pageCount: number): number | null {
  switch (action) {
    case "NextPage":
      return Math.min(pageCount, currentPage + 1);
    case "PrevPage":
      return Math.max(1, currentPage - 1);
    case "FirstPage":
      return 1;
    case "LastPage":
      return pageCount;
    default:
      return null;
  }
}
