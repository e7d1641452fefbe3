// pdf-lib cannot resolve an indirect /Length while parsing, so it cuts such streams at
// "endstream" and drops data bytes that happen to be line ends. Restore them from the source.
import { PDFName, PDFNumber, PDFRawStream, PDFRef, type PDFContext } from "@cantoo/pdf-lib";

function indexOf(haystack: Uint8Array, needle: Uint8Array, from = 0): number {
  if (needle.length === 0) return -1;
  for (let i = haystack.indexOf(needle[0], from); i >= 0 && i + needle.length <= haystack.length; i = haystack.indexOf(needle[0], i + 1)) {
    let k = 1;
    while (k < needle.length && haystack[i + k] === needle[k]) k++;
    if (k === needle.length) return i;
  }
  return -1;
}

export function restoreIndirectLengths(ctx: PDFContext, source: Uint8Array): number {
  let repaired = 0;
  for (const [, obj] of ctx.enumerateIndirectObjects()) {
    if (!(obj instanceof PDFRawStream)) continue;
    const lengthEntry = obj.dict.get(PDFName.of("Length"));
    if (!(lengthEntry instanceof PDFRef)) continue;
    const length = ctx.lookup(lengthEntry);
    if (!(length instanceof PDFNumber)) continue;
    const wanted = length.asNumber();
    const have = obj.contents;
    // Only a few trailing line-end bytes can go missing.
    if (wanted <= have.length || wanted - have.length > 2 || have.length === 0) continue;
    const probe = have.subarray(0, Math.min(have.length, 512));
    for (let at = indexOf(source, probe); at >= 0; at = indexOf(source, probe, at + 1)) {
      const candidate = source.subarray(at, at + wanted);
      if (candidate.length !== wanted) break;
      if (candidate.subarray(have.length).every((b) => b === 0x0a || b === 0x0d) && candidate.subarray(0, have.length).every((b, i) => b === have[i])) {
        obj.contents = candidate.slice();
        repaired++;
        break;
      }
    }
  }
  return repaired;
}
