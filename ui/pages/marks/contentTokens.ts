// Reading a content stream as operators, and finding the pagination artifacts in it that can be
// cut out whole: a marked-content block that opens and closes in the same stream and leaves the
// graphics state stack as it found it.

export interface Operator {
  readonly name: string;
  /** Operand tokens as written ("/Artifact", "<<", "/Subtype", "/Header", ">>", "12"). */
  readonly operands: readonly string[];
  /** Offset of the first operand (or of the operator when it has none). */
  readonly start: number;
  /** Offset just past the operator. */
  readonly end: number;
}

const WHITE = new Set([0, 9, 10, 12, 13, 32]);
const DELIM = new Set("()<>[]{}/%".split("").map((c) => c.charCodeAt(0)));

function isRegular(c: number): boolean {
  return !WHITE.has(c) && !DELIM.has(c);
}

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)$/;
const LITERALS = new Set(["true", "false", "null"]);

/** Splits a content stream into operators with their operands; tolerant of damaged input. */
export function readOperators(data: Uint8Array): Operator[] {
  const ops: Operator[] = [];
  let operands: string[] = [];
  let operandStart = -1;
  let i = 0;
  const n = data.length;
  const text = (from: number, to: number) => String.fromCharCode(...data.subarray(from, Math.min(to, from + 256)));
  const operand = (from: number, to: number) => {
    if (operandStart < 0) operandStart = from;
    operands.push(text(from, to));
  };
  while (i < n) {
    const c = data[i];
    if (WHITE.has(c)) {
      i++;
    } else if (c === 0x25 /* % */) {
      while (i < n && data[i] !== 10 && data[i] !== 13) i++;
    } else if (c === 0x28 /* ( */) {
      const from = i;
      let depth = 0;
      for (; i < n; i++) {
        const d = data[i];
        if (d === 0x5c) i++;
        else if (d === 0x28) depth++;
        else if (d === 0x29 && --depth === 0) break;
      }
      i++;
      operand(from, i);
    } else if (c === 0x3c /* < */ && data[i + 1] === 0x3c) {
      operand(i, i + 2);
      i += 2;
    } else if (c === 0x3e /* > */ && data[i + 1] === 0x3e) {
      operand(i, i + 2);
      i += 2;
    } else if (c === 0x3c) {
      const from = i;
      while (i < n && data[i] !== 0x3e) i++;
      i++;
      operand(from, i);
    } else if (c === 0x5b || c === 0x5d || c === 0x7b || c === 0x7d) {
      operand(i, i + 1);
      i++;
    } else if (c === 0x2f /* / */) {
      const from = i++;
      while (i < n && isRegular(data[i])) i++;
      operand(from, i);
    } else if (c === 0x29 || c === 0x3e) {
      i++; // stray closer
    } else {
      const from = i;
      while (i < n && isRegular(data[i])) i++;
      const word = text(from, i);
      if (NUMBER.test(word) || LITERALS.has(word)) {
        operand(from, i);
        continue;
      }
      ops.push({ name: word, operands, start: operandStart < 0 ? from : operandStart, end: i });
      operands = [];
      operandStart = -1;
      if (word === "ID") {
        // Inline image data runs to a whitespace-delimited EI.
        i++;
        while (i < n && !(data[i] === 0x45 && data[i + 1] === 0x49 && WHITE.has(data[i - 1]) && (i + 2 >= n || WHITE.has(data[i + 2])))) i++;
        const endImage = Math.min(n, i + 2);
        ops.push({ name: "EI", operands: [], start: i, end: endImage });
        i = endImage;
      }
    }
  }
  return ops;
}

/** The /Type and /Subtype names of an "/Artifact <<…>> BDC", or null for any other marked content. */
export function artifactNames(op: Operator): { type: string | null; subtype: string | null } | null {
  if (op.name !== "BDC" || op.operands[0] !== "/Artifact") return null;
  const name = (key: string) => {
    const at = op.operands.indexOf(key);
    const value = at >= 0 ? op.operands[at + 1] : undefined;
    return value?.startsWith("/") ? value.slice(1) : null;
  };
  return { type: name("/Type"), subtype: name("/Subtype") };
}

/** The names of the XObjects the operators draw. */
export function drawnXObjects(ops: readonly Operator[]): Set<string> {
  const names = new Set<string>();
  for (const op of ops) {
    const operand = op.operands[op.operands.length - 1];
    if (op.name === "Do" && operand?.startsWith("/")) names.add(operand.slice(1));
  }
  return names;
}

export interface ArtifactScan {
  /** Byte ranges of the blocks that can be cut out, outermost only, in stream order. */
  readonly blocks: readonly { start: number; end: number }[];
  /** Blocks of the wanted kind that cannot be cut out safely. */
  readonly stuck: number;
}

interface Open {
  readonly op: Operator;
  readonly wanted: boolean;
  readonly depth: number;
  lowest: number;
}

/** Finds the artifacts `wanted` picks by their opening BDC. */
export function findArtifacts(ops: readonly Operator[], wanted: (op: Operator) => boolean): ArtifactScan {
  const blocks: { start: number; end: number }[] = [];
  const open: Open[] = [];
  let stuck = 0;
  let depth = 0;
  for (const op of ops) {
    if (op.name === "q") depth++;
    else if (op.name === "Q") {
      depth--;
      for (const entry of open) entry.lowest = Math.min(entry.lowest, depth);
    } else if (op.name === "BDC" || op.name === "BMC") {
      open.push({ op, wanted: wanted(op), depth, lowest: depth });
    } else if (op.name === "EMC") {
      const entry = open.pop();
      if (!entry?.wanted) continue;
      // Inside an artifact already being cut, the outer block covers it.
      if (open.some((o) => o.wanted)) continue;
      if (entry.lowest < entry.depth || depth !== entry.depth) stuck++;
      else blocks.push({ start: entry.op.start, end: op.end });
    }
  }
  // Opened and never closed here: its end lies in another stream, so it cannot be cut.
  stuck += open.filter((o) => o.wanted).length;
  return { blocks, stuck };
}

/** The stream with the given ranges taken out. */
export function cutRanges(data: Uint8Array, ranges: readonly { start: number; end: number }[]): Uint8Array {
  const parts: Uint8Array[] = [];
  let at = 0;
  let size = 0;
  for (const r of ranges) {
    parts.push(data.subarray(at, r.start));
    size += r.start - at;
    at = r.end;
  }
  parts.push(data.subarray(at));
  size += data.length - at;
  const out = new Uint8Array(size);
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

/** True when nothing but white space, comments and empty q…Q pairs is left. */
export function drawsNothing(data: Uint8Array): boolean {
  return readOperators(data).every((op) => op.name === "q" || op.name === "Q");
}
