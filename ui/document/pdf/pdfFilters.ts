// Decoding the only stream data the handler must read itself: object streams
// and cross-reference streams (Flate with PNG predictors, in practice).

import { Inflate } from "fflate";
import { PdfDict, isName, asInteger, type PdfValue } from "./pdfObjects";
import { PdfLimitError, PdfSyntaxError } from "./pdfSyntax";

/** The most any stream may inflate to: a few KB of Flate data can claim gigabytes. */
export const MAX_INFLATED_BYTES = 256 * 1024 * 1024;

// Deflate expands at most about 1032:1, so one step yields at most ~16 MiB past the budget.
const INPUT_STEP = 16 * 1024;

/** Inflates step by step, failing as soon as the output passes `budget`. */
function inflateLeniently(data: Uint8Array, budget: number): Uint8Array {
  const chunks: Uint8Array[] = [];
  let total = 0;
  const inflater = new Inflate((chunk) => {
    total += chunk.length;
    if (total > budget) throw new PdfLimitError("inflated stream too large");
    chunks.push(chunk);
  });
  // The two-byte zlib header is skipped unchecked, and the Adler-32 trailer ignored: damaged headers are common.
  const body = data.subarray(2);
  try {
    for (let at = 0; ; at += INPUT_STEP) {
      const end = Math.min(at + INPUT_STEP, body.length);
      inflater.push(body.subarray(at, end), end === body.length);
      if (end === body.length) break;
    }
  } catch (e) {
    if (e instanceof PdfLimitError) throw e;
    // Damaged or truncated data: keep whatever inflated before the fault.
    if (total === 0) throw new PdfSyntaxError("bad Flate data");
  }
  return concatBytes(chunks);
}

export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  let length = 0;
  for (const p of parts) length += p.length;
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function undoPredictor(data: Uint8Array, params: PdfDict | undefined): Uint8Array {
  const predictor = asInteger(params?.get("Predictor")) ?? 1;
  if (predictor === 1) return data;
  if (predictor < 10) throw new PdfSyntaxError("unsupported predictor");
  const colors = Math.min(Math.max(asInteger(params?.get("Colors")) ?? 1, 1), 32);
  const bits = Math.min(Math.max(asInteger(params?.get("BitsPerComponent")) ?? 8, 1), 16);
  const columns = Math.min(Math.max(asInteger(params?.get("Columns")) ?? 1, 1), 1 << 20);
  const bpp = Math.max(1, Math.ceil((colors * bits) / 8));
  const rowLength = Math.ceil((colors * bits * columns) / 8);
  const rows = Math.floor(data.length / (rowLength + 1));
  const out = new Uint8Array(rows * rowLength);
  for (let r = 0; r < rows; r++) {
    const type = data[r * (rowLength + 1)];
    const src = r * (rowLength + 1) + 1;
    const dst = r * rowLength;
    const up = dst - rowLength;
    for (let i = 0; i < rowLength; i++) {
      const raw = data[src + i];
      const left = i >= bpp ? out[dst + i - bpp] : 0;
      const above = r > 0 ? out[up + i] : 0;
      const upperLeft = r > 0 && i >= bpp ? out[up + i - bpp] : 0;
      let v: number;
      switch (type) {
        case 1: v = raw + left; break;
        case 2: v = raw + above; break;
        case 3: v = raw + ((left + above) >> 1); break;
        case 4: {
          const p = left + above - upperLeft;
          const pa = Math.abs(p - left);
          const pb = Math.abs(p - above);
          const pc = Math.abs(p - upperLeft);
          v = raw + (pa <= pb && pa <= pc ? left : pb <= pc ? above : upperLeft);
          break;
        }
        default: v = raw;
      }
      out[dst + i] = v & 0xff;
    }
  }
  return out;
}

function asList(value: PdfValue | undefined): PdfValue[] {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}

/** The decoded data of a stream whose filters are Flate or none; `PdfLimitError` past `budget` bytes. */
export function decodeStreamData(dict: PdfDict, data: Uint8Array, budget = MAX_INFLATED_BYTES): Uint8Array {
  const filters = asList(dict.get("Filter"));
  const params = asList(dict.get("DecodeParms"));
  let out = data;
  filters.forEach((filter, i) => {
    if (!isName(filter)) throw new PdfSyntaxError("bad filter");
    if (filter.name !== "FlateDecode" && filter.name !== "Fl") throw new PdfSyntaxError(`unsupported filter ${filter.name}`);
    const p = params[i];
    out = undoPredictor(inflateLeniently(out, budget), p instanceof PdfDict ? p : undefined);
  });
  return out;
}
