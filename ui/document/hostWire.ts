// Wire format of the host transport: header encodings and answer decoding.
// Plain functions so they can be tested without a browser or a host.

/**
 * Percent-encodes text for the "x-file-name" / "x-file-path" headers: every
 * character outside A–Z a–z 0–9 - . _ ~ becomes UTF-8 %XX. Headers only carry
 * ASCII reliably, so non-ASCII names must never be sent raw.
 */
export function encodeHeaderText(text: string): string {
  // encodeURIComponent leaves !'()* alone; escape them too so the rule has no exceptions.
  return encodeURIComponent(text).replace(
    /[!'()*]/g,
    (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase(),
  );
}

export interface DestRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** "x,y,w,h" in whole device pixels, as the print_page header expects. */
export function formatDest(dest: DestRect): string {
  return [dest.x, dest.y, dest.w, dest.h].map((n) => String(Math.round(n))).join(",");
}

export function printPageHeaders(
  jobId: number,
  width: number,
  height: number,
  dest: DestRect,
): Record<string, string> {
  return {
    "x-job": String(Math.trunc(jobId)),
    "x-width": String(Math.trunc(width)),
    "x-height": String(Math.trunc(height)),
    "x-dest": formatDest(dest),
  };
}

/** Copies exactly the viewed bytes into a buffer the caller owns alone. */
export function toArrayBuffer(bytes: ArrayBuffer | ArrayBufferView): ArrayBuffer {
  if (!ArrayBuffer.isView(bytes)) return bytes;
  const copy = new Uint8Array(bytes.byteLength);
  copy.set(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  return copy.buffer;
}

/**
 * Turns a host answer into its value: JSON, raw bytes for octet-stream, or a
 * rejection whose message is the host's error text unchanged (shown to users as is).
 */
export async function readAnswer(response: Response): Promise<unknown> {
  if (!response.ok) throw new Error(await response.text());
  const type = (response.headers.get("content-type") ?? "").toLowerCase();
  if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}
