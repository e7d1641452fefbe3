// Values of the document properties page and the folder browser, as shown to the user.
import type { PageSize } from "../../document/documentRecord";

/** File size on the Info page: megabytes with two decimals from 1 MiB, else whole kilobytes (at least 1). */
export function formatDocumentSize(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(2)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** File size in the folder browser: one decimal for megabytes. */
export function formatListingSize(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export function pageSizeMm(size: PageSize): string {
  const mm = (points: number) => Math.round((points / 72) * 25.4);
  return `${mm(size.width)} × ${mm(size.height)} mm`;
}

/** The path without its last segment; null without a path (the file was dropped in). */
export function locationOf(path: string | undefined): string | null {
  if (!path) return null;
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut < 0 ? "" : cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}

/** A PDF date, D:YYYYMMDDHHmmSSOHH'mm' with every part after the year optional; null when it does not parse. */
export function parsePdfDate(text: string): Date | null {
  const m = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?([Zz+-])?(\d{2})?'?(\d{2})?'?\s*$/.exec(text.trim());
  if (!m) return null;
  const num = (s: string | undefined, fallback: number) => (s === undefined ? fallback : Number(s));
  const [year, month, day, hour, minute, second] = [
    num(m[1], 0),
    num(m[2], 1),
    num(m[3], 1),
    num(m[4], 0),
    num(m[5], 0),
    num(m[6], 0),
  ];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  let utc = Date.UTC(year, month - 1, day, hour, minute, second);
  const sign = m[7];
  if (sign === "+" || sign === "-") {
    const offset = (num(m[8], 0) * 60 + num(m[9], 0)) * 60_000;
    utc += sign === "+" ? -offset : offset;
  } else if (sign === undefined) {
    // No zone: the time is local to whoever wrote it; show it as written.
    return new Date(year, month - 1, day, hour, minute, second);
  }
  return new Date(utc);
}

export function formatPdfDate(text: string, locale: string): string {
  const date = parsePdfDate(text);
  return date ? date.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" }) : text;
}

export interface Crumb {
  readonly label: string;
  readonly path: string;
}

/** Breadcrumbs of a folder path; a drive root gives one crumb ending in a backslash. */
export function breadcrumbs(path: string): Crumb[] {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  const crumbs: Crumb[] = [];
  for (const part of parts) {
    const previous = crumbs.at(-1)?.path;
    const crumbPath = previous === undefined ? `${part}\\` : `${previous.replace(/\\$/, "")}\\${part}`;
    crumbs.push({ label: part, path: crumbPath });
  }
  return crumbs;
}

/** A Unix path's crumbs keep their leading slash and forward slashes, so the host can list them. */
export function hostCrumbs(path: string): Crumb[] {
  if (!path.startsWith("/")) return breadcrumbs(path);
  const parts = path.split("/").filter((p) => p !== "");
  const crumbs: Crumb[] = [{ label: "/", path: "/" }];
  parts.forEach((part, i) => crumbs.push({ label: part, path: `/${parts.slice(0, i + 1).join("/")}` }));
  return crumbs;
}
