// JPEG segments: the EXIF orientation, and a copy without the segments that carry personal data
// (EXIF with GPS position, camera serial and thumbnail in APP1, Photoshop data in APP13,
// comments). The image data bytes stay exactly as they were.

const SOI = 0xd8;
const SOS = 0xda;
const EOI = 0xd9;
const APP1 = 0xe1;
const APP13 = 0xed;
const COM = 0xfe;

export function isJpeg(bytes: Uint8Array): boolean {
  return bytes.length > 3 && bytes[0] === 0xff && bytes[1] === SOI;
}

export function isPng(bytes: Uint8Array): boolean {
  return bytes.length > 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47;
}

interface Segment {
  readonly marker: number;
  readonly start: number;
  /** Just past the segment. */
  readonly end: number;
}

/** The marker segments before the start of scan; stops at anything malformed. */
function headerSegments(bytes: Uint8Array): { segments: Segment[]; scan: number } | null {
  const segments: Segment[] = [];
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    let marker = bytes[at + 1];
    // Fill bytes before a marker.
    while (marker === 0xff && at + 2 < bytes.length) {
      at++;
      marker = bytes[at + 1];
    }
    if (marker === SOS) return { segments, scan: at };
    if (marker === EOI) return null;
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.length) return null;
    segments.push({ marker, start: at, end: at + 2 + length });
    at += 2 + length;
  }
  return null;
}

/** EXIF orientation 1..8; 1 when absent or unreadable. */
export function jpegOrientation(bytes: Uint8Array): number {
  if (!isJpeg(bytes)) return 1;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return 1;
    const marker = bytes[at + 1];
    if (marker === SOS) return 1;
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (marker === APP1 && length >= 16 && String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === "Exif") {
      const tiff = at + 10;
      const little = bytes[tiff] === 0x49 && bytes[tiff + 1] === 0x49;
      const end = Math.min(bytes.length, at + 2 + length);
      const u16 = (p: number) => (little ? bytes[p] | (bytes[p + 1] << 8) : (bytes[p] << 8) | bytes[p + 1]);
      const u32 = (p: number) => (little ? u16(p) + u16(p + 2) * 65536 : u16(p) * 65536 + u16(p + 2));
      if (tiff + 8 > end) return 1;
      const ifd = tiff + u32(tiff + 4);
      if (ifd + 2 > end) return 1;
      const count = u16(ifd);
      for (let i = 0; i < count; i++) {
        const entry = ifd + 2 + i * 12;
        if (entry + 12 > end) break;
        if (u16(entry) === 274) {
          const value = u16(entry + 8);
          return value >= 1 && value <= 8 ? value : 1;
        }
      }
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

/**
 * The same JPEG without APP1, APP13 and COM segments, or null when its header cannot be walked
 * (the caller then re-encodes it).
 */
export function stripJpegMetadata(bytes: Uint8Array): Uint8Array | null {
  if (!isJpeg(bytes)) return null;
  const header = headerSegments(bytes);
  if (!header) return null;
  const kept = header.segments.filter((s) => s.marker !== APP1 && s.marker !== APP13 && s.marker !== COM);
  const size = 2 + kept.reduce((sum, s) => sum + s.end - s.start, 0) + (bytes.length - header.scan);
  const out = new Uint8Array(size);
  out[0] = 0xff;
  out[1] = SOI;
  let o = 2;
  for (const s of kept) {
    out.set(bytes.subarray(s.start, s.end), o);
    o += s.end - s.start;
  }
  out.set(bytes.subarray(header.scan), o);
  return out;
}
