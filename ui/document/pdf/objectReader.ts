// Single objects read by number through a file's cross-reference data: at their offset, or from
// their object stream, without reading the rest of the file.
import { PdfStream, type PdfRef, type PdfValue } from "./pdfObjects";
import { readObjectStream, rebuildCrossReference, type CrossReference, type ObjectStreamMembers } from "./pdfFile";
import { PdfLimitError, readIndirectObject } from "./pdfSyntax";

export type Loaded = PdfValue | PdfStream;

/** The value behind a number and generation, or undefined when the file has no such object. */
export type ReadObject = (num: number, gen: number) => Loaded | undefined;

/** Reads single objects by number: at their offset, or from their object stream. */
export function objectReader(bytes: Uint8Array, xref: CrossReference): ReadObject {
  let rebuilt: CrossReference | undefined;
  const streams = new Map<number, ObjectStreamMembers | null>();

  const at = (num: number, offset: number) => {
    try {
      const raw = readIndirectObject(bytes, offset, lengthOf);
      return raw.num === num ? raw : undefined;
    } catch (e) {
      if (e instanceof PdfLimitError) throw e;
      return undefined;
    }
  };

  function direct(num: number, offset: number): { gen: number; value: Loaded } | undefined {
    const found = at(num, offset);
    if (found) return found;
    // The table points elsewhere: find the object by scanning, once, as a reader would.
    rebuilt ??= rebuildCrossReference(bytes);
    const other = rebuilt.entries.get(num);
    return other?.type === 1 && other.offset !== offset ? at(num, other.offset) : undefined;
  }

  function members(streamNum: number): ObjectStreamMembers | null {
    let m = streams.get(streamNum);
    if (m === undefined) {
      const entry = xref.entries.get(streamNum);
      const stream = entry?.type === 1 ? direct(streamNum, entry.offset)?.value : undefined;
      try {
        m = stream instanceof PdfStream ? readObjectStream(stream) : null;
      } catch (e) {
        if (e instanceof PdfLimitError) throw e;
        m = null;
      }
      streams.set(streamNum, m);
    }
    return m;
  }

  function read(num: number, gen: number): Loaded | undefined {
    const entry = xref.entries.get(num);
    if (entry?.type === 1) {
      const found = direct(num, entry.offset);
      return found && found.gen === gen ? found.value : undefined;
    }
    if (entry?.type === 2 && gen === 0) {
      const m = members(entry.stream);
      if (!m) return undefined;
      let i = entry.index;
      if (m.nums[i] !== num) i = m.nums.indexOf(num);
      return i >= 0 ? m.values[i] : undefined;
    }
    return undefined;
  }

  function lengthOf(ref: PdfRef): number | undefined {
    const value = read(ref.num, ref.gen);
    return typeof value === "number" ? value : undefined;
  }

  return read;
}
