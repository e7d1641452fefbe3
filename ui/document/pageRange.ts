// The text in which the user names pages ("1-3, 5"), read against the page count. Print, page
// tools, page marks, picture export and OCR all read it the same way.

/**
 * The ascending distinct pages named by `text`, or null when any item is invalid or there is none.
 * Items are separated by commas, semicolons and white space, except around a dash; "a-b" is a
 * range whose missing start is 1 and missing end is `pageCount`, cut at the last page.
 */
export function parsePageRange(text: string, pageCount: number): number[] | null {
  // White space next to a dash belongs to the range ("1 - 3" is one item).
  const items = text.replace(/\s*-\s*/g, "-").split(/[,;\s]+/).filter((item) => item !== "");
  if (items.length === 0) return null;
  const pages = new Set<number>();
  for (const item of items) {
    const range = /^(\d*)-(\d*)$/.exec(item);
    if (range) {
      const start = range[1] === "" ? 1 : Number(range[1]);
      const end = range[2] === "" ? pageCount : Number(range[2]);
      if (start < 1 || end < start || start > pageCount) return null;
      for (let page = start; page <= Math.min(end, pageCount); page++) pages.add(page);
    } else if (/^\d+$/.test(item)) {
      const page = Number(item);
      if (page < 1 || page > pageCount) return null;
      pages.add(page);
    } else {
      return null;
    }
  }
  return [...pages].sort((a, b) => a - b);
}
