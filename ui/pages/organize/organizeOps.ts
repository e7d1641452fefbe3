// Page organisation on plain PDF bytes: rotate, delete, insert another file's pages, extract.
// Pages are 1-based and the lists sorted; every result is saved with unreachable objects collected.
import { degrees } from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { saveCollected } from "../../document/pdf/saveCollected";
import { insertAllPages } from "./pageCopy";
import { removePagesCleanly } from "./pageRemoval";

export async function rotatePages(bytes: Uint8Array, pages: readonly number[], delta: number): Promise<Uint8Array> {
  const doc = await loadForWriting(bytes);
  const all = doc.getPages();
  for (const number of pages) {
    const page = all[number - 1];
    if (!page) continue;
    page.setRotation(degrees((((page.getRotation().angle + delta) % 360) + 360) % 360));
  }
  return saveCollected(doc);
}

export async function deletePages(bytes: Uint8Array, pages: readonly number[]): Promise<Uint8Array> {
  const doc = await loadForWriting(bytes);
  const wanted = pages.filter((p) => p >= 1 && p <= doc.getPageCount());
  if (new Set(wanted).size >= doc.getPageCount()) throw new Error("ALL_PAGES");
  removePagesCleanly(doc, wanted);
  return saveCollected(doc);
}

/** Where items go after `deletePages`: removed pages give null, later ones move down. */
export function pageMapAfterDelete(pages: readonly number[]): (page: number) => number | null {
  const removed = new Set(pages);
  const sorted = [...removed].sort((a, b) => a - b);
  return (page) => {
    if (removed.has(page)) return null;
    let below = 0;
    for (const p of sorted) if (p < page) below++;
    return page - below;
  };
}

/** Inserts every page of `other` after page `after` (0 puts them first); returns the new bytes and the count. */
export async function insertPages(bytes: Uint8Array, other: Uint8Array, after: number): Promise<{ bytes: Uint8Array; count: number }> {
  const doc = await loadForWriting(bytes);
  const source = await loadForWriting(other);
  const count = insertAllPages(doc, source, Math.min(Math.max(after, 0), doc.getPageCount()));
  return { bytes: await saveCollected(doc), count };
}

export function pageMapAfterInsert(after: number, count: number): (page: number) => number {
  return (page) => (page > after ? page + count : page);
}

/**
 * A new file holding only the chosen pages. The others are removed with everything that was
 * theirs, so their content cannot be recovered from the extract.
 */
export async function extractPages(bytes: Uint8Array, pages: readonly number[]): Promise<Uint8Array> {
  const doc = await loadForWriting(bytes);
  const keep = new Set(pages);
  const others: number[] = [];
  for (let p = 1; p <= doc.getPageCount(); p++) if (!keep.has(p)) others.push(p);
  if (others.length === doc.getPageCount()) throw new Error("NO_PAGES");
  removePagesCleanly(doc, others);
  return saveCollected(doc);
}
