// A quick count of the page dictionaries a file spells out, taken on every open: when it is more
// than the engine's page count, the engine may have lost pages to a damaged page tree.

const isRegularName = (c: number) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
const isBlank = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/** Occurrences of "/Type /Page" (not "/Pages"); pages inside compressed object streams are not seen. */
export function pageObjectCount(buf: Uint8Array): number {
  let count = 0;
  const end = buf.length - 10;
  for (let i = buf.indexOf(0x2f); i >= 0 && i < end; i = buf.indexOf(0x2f, i + 1)) {
    // "/Type"
    if (buf[i + 1] !== 0x54 || buf[i + 2] !== 0x79 || buf[i + 3] !== 0x70 || buf[i + 4] !== 0x65) continue;
    let j = i + 5;
    while (j < end && isBlank(buf[j])) j++;
    // "/Page", then anything but more of a name
    if (buf[j] !== 0x2f || buf[j + 1] !== 0x50 || buf[j + 2] !== 0x61 || buf[j + 3] !== 0x67 || buf[j + 4] !== 0x65) continue;
    if (!isRegularName(buf[j + 5])) count++;
  }
  return count;
}
