// Rebuilds the layout of analysed pages as a Word document model: lines and segments, a running
// header and footer with live page numbers, margins, the median line pitch, paragraphs with list
// markers, borderless tables and tab stops. Pure: analysed pages in, a model out.
import { condenseOf } from "./condense";
import type { AnalysedPage, Align, Block, Picture, PictureArea, DocumentModel, Family, Margins, ModelPage, OutRun, Paragraph, Table, TextRun } from "./wordModel";

export interface Segment {
  readonly x: number;
  readonly right: number;
  readonly runs: readonly TextRun[];
}

export interface Line {
  readonly y: number;
  readonly x: number;
  readonly right: number;
  readonly fontSize: number;
  readonly segments: readonly Segment[];
}

const isBlankEnd = (s: string) => /\s$/.test(s);
const isBlankStart = (s: string) => /^\s/.test(s);

function makeLine(y: number, segments: Segment[]): Line {
  const runs = segments.flatMap((s) => s.runs);
  const counts = new Map<number, number>();
  for (const r of runs) counts.set(r.fontSize, (counts.get(r.fontSize) ?? 0) + r.text.length);
  let fontSize = runs[0]?.fontSize ?? 12;
  let best = -1;
  for (const r of runs) {
    const n = counts.get(r.fontSize)!;
    if (n > best) {
      best = n;
      fontSize = r.fontSize;
    }
  }
  const dominant = runs.find((r) => r.fontSize === fontSize);
  return {
    y: dominant?.y ?? y,
    x: segments[0].x,
    right: Math.max(...segments.map((s) => s.right)),
    fontSize,
    segments,
  };
}

function cutSegments(sorted: readonly TextRun[]): Segment[] {
  const segments: { x: number; right: number; runs: TextRun[] }[] = [];
  let prev: TextRun | undefined;
  for (const run of sorted) {
    const current = segments[segments.length - 1];
    const gapLimit = prev ? Math.max(8, 0.6 * Math.max(run.fontSize, prev.fontSize)) : 0;
    if (!current || run.x > current.right + gapLimit) {
      segments.push({ x: run.x, right: run.x + run.width, runs: [run] });
    } else {
      const last = current.runs[current.runs.length - 1];
      if (run.x - (last.x + last.width) > 1.5 && !isBlankEnd(last.text) && !isBlankStart(run.text)) {
        current.runs[current.runs.length - 1] = { ...last, text: last.text + " " };
      }
      current.runs.push(run);
      current.right = Math.max(current.right, run.x + run.width);
    }
    prev = run;
  }
  return segments;
}

/**
 * Puts short runs drawn inside a longer run (letters a PDF maker took from a fallback font, whose
 * place the longer run leaves blank) back into that run's text at their place.
 */
export function mergeOverlaps(sorted: readonly TextRun[]): TextRun[] {
  const out: TextRun[] = [];
  for (const run of sorted) {
    const host = [...out].reverse().find((p) => p.text.length > run.text.length && run.x > p.x + 0.5 && run.x + run.width <= p.x + p.width + 0.5);
    if (!host || run.text.trim().length > 3) {
      out.push(run);
      continue;
    }
    const at = Math.round(((run.x - host.x) / host.width) * host.text.length);
    let blank = -1;
    for (let d = 0; d <= 3 && blank < 0; d++) {
      if (host.text[at + d] === " ") blank = at + d;
      else if (host.text[at - d] === " ") blank = at - d;
    }
    const text = blank >= 0 ? host.text.slice(0, blank) + run.text.trim() + host.text.slice(blank + 1) : host.text.slice(0, at) + run.text.trim() + host.text.slice(at);
    out[out.indexOf(host)] = { ...host, text };
  }
  return out;
}

/** Lines of a page, top to bottom; a run joins the first line whose baseline is close enough. */
export function buildLines(runs: readonly TextRun[]): Line[] {
  const sorted = [...runs].sort((a, b) => b.y - a.y || a.x - b.x);
  const groups: { y: number; maxFont: number; runs: TextRun[] }[] = [];
  for (const run of sorted) {
    const group = groups.find((g) => Math.abs(g.y - run.y) <= 0.4 * Math.max(g.maxFont, run.fontSize));
    if (group) {
      group.runs.push(run);
      group.maxFont = Math.max(group.maxFont, run.fontSize);
    } else groups.push({ y: run.y, maxFont: run.fontSize, runs: [run] });
  }
  return groups
    .map((g) => makeLine(g.y, cutSegments(mergeOverlaps([...g.runs].sort((a, b) => a.x - b.x)))))
    .sort((a, b) => b.y - a.y);
}

// ---------------------------------------------------------------------------------------------
// Running header and footer

const lineText = (line: Line) => line.segments.map((s) => s.runs.map((r) => r.text).join("")).join(" ");
const allDigits = (s: string) => /^\d+$/.test(s.trim());
/** A run's text cut into digit groups and the text between them, each trimmed; blanks dropped. */
const tokensOf = (text: string) =>
  text
    .split(/(\d+)/)
    .map((t) => t.replace(/\s+/g, " ").trim())
    .filter(Boolean);
// Numbers are compared on their own even when the engine gives "Page 3 of 9" as one run.
const runTexts = (line: Line) => line.segments.flatMap((s) => s.runs.flatMap((r) => tokensOf(r.text)));

function alikeKey(line: Line): string | null {
  const key = lineText(line).replace(/\d/g, "").replace(/\s+/g, " ").trim();
  return /\p{L}/u.test(key) ? key : null;
}

/** Equal runs one to one (digit runs match any digit run); one extra digit run on either side is allowed. */
function runsMatch(a: readonly string[], b: readonly string[]): boolean {
  const same = (x: string, y: string) => x === y || (allDigits(x) && allDigits(y));
  const match = (x: readonly string[], y: readonly string[]) => x.length === y.length && x.every((t, i) => same(t, y[i]));
  if (match(a, b)) return true;
  const dropOne = (longer: readonly string[], shorter: readonly string[]) =>
    longer.length === shorter.length + 1 && longer.some((t, i) => allDigits(t) && match([...longer.slice(0, i), ...longer.slice(i + 1)], shorter));
  return dropOne(a, b) || dropOne(b, a);
}

interface Instance {
  readonly page: number;
  readonly line: Line;
}

interface RunningLine {
  readonly instance: Instance;
  /** Indexes (in reading order of runs) of the runs that become PAGE fields. */
  readonly fields: ReadonlySet<number>;
}

export interface RunningZone {
  readonly lines: readonly RunningLine[];
  /** Every instance of the running lines, which leave the page bodies. */
  readonly instances: ReadonlySet<Line>;
  /** Number shown on the first page, when a field was found. */
  readonly start?: number;
}

/**
 * Finds the running lines of one zone. A digit run that changes between pages becomes a page
 * field only when it equals the page index plus one constant on every page; any other changing
 * number (a date, an invoice number) means the line is not a running line at all.
 */
export function runningLines(pages: readonly { page: number; lines: readonly Line[] }[], textPages: number): RunningZone {
  const groups: { key: string; texts: string[]; instances: Instance[] }[] = [];
  for (const { page, lines } of pages) {
    for (const line of lines) {
      const key = alikeKey(line);
      if (!key) continue;
      const texts = runTexts(line);
      const group = groups.find((g) => g.key === key && runsMatch(g.texts, texts));
      if (group) group.instances.push({ page, line });
      else groups.push({ key, texts, instances: [{ page, line }] });
    }
  }
  const out: RunningLine[] = [];
  const instances = new Set<Line>();
  let start: number | undefined;
  for (const group of groups) {
    const pagesSeen = new Set(group.instances.map((i) => i.page));
    if (pagesSeen.size < 2 || pagesSeen.size * 2 <= textPages) continue;
    const firstOnPage = group.instances.filter((inst, i) => group.instances.findIndex((o) => o.page === inst.page) === i);
    const texts = firstOnPage.map((i) => runTexts(i.line));
    const fields = pageFields(texts, firstOnPage.map((i) => i.page));
    if (fields === null || (fields.start !== undefined && start !== undefined && fields.start !== start)) continue;
    if (fields.start !== undefined) start = fields.start;
    out.push({ instance: firstOnPage[0], fields: fields.runs });
    for (const inst of group.instances) instances.add(inst.line);
  }
  out.sort((a, b) => b.instance.line.y - a.instance.line.y || a.instance.page - b.instance.page);
  return { lines: out, instances, ...(start !== undefined ? { start } : {}) };
}

/**
 * The runs of alike lines that are page numbers, with the number on the first page; null when
 * a number changes between pages without following the page index.
 */
export function pageFields(texts: readonly (readonly string[])[], pages: readonly number[]): { runs: Set<number>; start?: number } | null {
  const runs = new Set<number>();
  let start: number | undefined;
  const shape = texts[0].length;
  for (let k = 0; k < shape; k++) {
    const values = texts.map((t) => t[k]);
    if (values.some((v) => v === undefined || !allDigits(v)) || values.every((v) => v === values[0])) continue;
    if (texts.some((t) => t.length !== shape)) return null;
    const offsets = new Set(values.map((v, i) => Number(v) - pages[i]));
    if (offsets.size !== 1) return null;
    const offset = [...offsets][0];
    // Page indexes count from 0, so the first page shows the offset. A first page numbered 0 or
    // less (covers counted apart) has no start Word can show, so the numbers stay plain text.
    if (offset < 1 || (start !== undefined && start !== offset)) return null;
    start = offset;
    runs.add(k);
  }
  return { runs, ...(start !== undefined ? { start } : {}) };
}

// ---------------------------------------------------------------------------------------------
// Output runs

const condensed = new WeakMap<TextRun, number>();
/** The run's character-spacing cut, worked out once per run from its own text and width. */
function condenseFor(r: TextRun): number {
  let c = condensed.get(r);
  if (c === undefined) {
    // A blank added at a gap has no width on the page.
    c = condenseOf({ ...r, text: r.text.trim() });
    condensed.set(r, c);
  }
  return c;
}

const outRun = (r: TextRun, text = r.text): OutRun => {
  const condense = condenseFor(r);
  return { text, bold: r.bold, italic: r.italic, fontSize: r.fontSize, family: r.family, ...(condense > 0 ? { condense } : {}), ...(r.color ? { color: r.color } : {}) };
};
const sameFormat = (a: OutRun, b: OutRun) =>
  a.bold === b.bold && a.italic === b.italic && a.fontSize === b.fontSize && a.family === b.family && !a.field && !b.field && a.condense === b.condense && a.color === b.color;

export function mergeRuns(runs: readonly OutRun[]): OutRun[] {
  const out: OutRun[] = [];
  for (const r of runs) {
    if (!r.text && !r.field) continue;
    const last = out[out.length - 1];
    if (last && sameFormat(last, r)) out[out.length - 1] = { ...last, text: last.text + r.text };
    else out.push(r);
  }
  return out;
}

/** A segment's runs, its last run trimmed at the end. */
function segmentRuns(runs: readonly TextRun[]): OutRun[] {
  return runs.map((r, i) => outRun(r, i === runs.length - 1 ? r.text.replace(/\s+$/, "") : r.text));
}

// ---------------------------------------------------------------------------------------------
// List markers

const MARKER = /^(?:\d+[.)]|[a-zđ][.)]|[-–•☐☑☒])$/i;
const MARKER_START = /^((?:\d+[.)]|[a-zđ][.)]|[-–•☐☑☒]))\s/i;
const isLetterMarker = (m: string) => /^[a-zđ][.)]$/i.test(m);

interface Prepared {
  readonly line: Line;
  readonly marker?: string;
  readonly markerX: number;
  /** x where the text after the marker starts. */
  readonly bodyX: number;
  /** The first segment's runs after the marker. */
  readonly headRuns: readonly TextRun[];
}

function prepare(line: Line): Prepared {
  let segments = line.segments;
  // A first segment that is only a marker belongs to the text after it.
  if (segments.length >= 2 && segments[0].runs.length === 1 && MARKER.test(segments[0].runs[0].text.trim())) {
    segments = [{ x: segments[0].x, right: segments[1].right, runs: [...segments[0].runs, ...segments[1].runs] }, ...segments.slice(2)];
    line = { ...line, segments };
  }
  const head = segments[0].runs;
  const first = head[0];
  const trimmed = first.text.trim();
  if (MARKER.test(trimmed) && head.length > 1) {
    return { line, marker: trimmed, markerX: first.x, bodyX: head[1].x, headRuns: head.slice(1) };
  }
  const m = MARKER_START.exec(first.text.trimStart());
  if (m) {
    const lead = first.text.length - first.text.trimStart().length;
    const cut = lead + m[0].length;
    const rest = first.text.slice(cut);
    if (rest.trim() || head.length > 1) {
      const bodyX = rest.trim() ? first.x + (first.width * (m[1].length + 1)) / first.text.length : head[1].x;
      const body = rest.trim() ? [{ ...first, text: rest, x: bodyX, width: first.width - (bodyX - first.x) }, ...head.slice(1)] : head.slice(1);
      return { line, marker: m[1], markerX: first.x, bodyX, headRuns: body };
    }
  }
  return { line, markerX: line.x, bodyX: line.x, headRuns: head };
}

// ---------------------------------------------------------------------------------------------
// Paragraphs

interface Column {
  readonly left: number;
  readonly width: number;
  /** Row starts of a table's first column, which keep a line from being centred. */
  readonly rowStarts?: readonly number[];
}

interface Placed<T> {
  readonly block: T;
  readonly firstY: number;
  readonly lastY: number;
  readonly fontSize: number;
}

interface LayoutState {
  readonly lineSpacing?: number;
  readonly pitches: number[];
}

function paragraphOf(group: readonly Prepared[], column: Column, state: LayoutState): Placed<Paragraph> {
  const first = group[0];
  const columnRight = column.left + column.width;
  const bodyX = first.marker ? first.bodyX : group.length > 1 ? group[1].line.x : first.line.x;
  const widest = Math.max(...group.map((p) => p.line.right));
  let align: Align = "left";
  if (group.length >= 2) {
    const reach = widest - column.left;
    align = group.slice(0, -1).every((p) => p.line.right - column.left >= 0.97 * reach) ? "both" : "left";
  } else if (!first.marker) {
    const centre = (first.line.x + first.line.right) / 2;
    const nearRowStart = column.rowStarts?.some((s) => Math.abs(first.line.x - s) <= 4) ?? false;
    if (first.line.x > column.left + 2 && !nearRowStart && Math.abs(centre - (column.left + column.width / 2)) <= 6) align = "center";
    else if (Math.abs(columnRight - first.line.right) <= 2 && first.line.x > column.left + column.width / 2) align = "right";
  }
  const runs: OutRun[] = [];
  const tabs: number[] = [];
  if (first.marker) {
    const r = first.line.segments[0].runs[0];
    runs.push(outRun(r, first.marker), outRun(r, "\t"));
    tabs.push(first.bodyX - column.left);
  }
  group.forEach((p, i) => {
    if (i > 0) {
      const prev = runs[runs.length - 1];
      if (prev && !/[\s-]$/.test(prev.text)) runs.push({ ...prev, text: " ", field: undefined });
    }
    const segments = p.line.segments;
    const headRuns = i === 0 || p.marker ? (i === 0 ? p.headRuns : [...(p.marker ? [{ ...p.line.segments[0].runs[0], text: p.marker + " " }] : []), ...p.headRuns]) : segments[0].runs;
    runs.push(...segmentRuns(headRuns));
    for (const seg of segments.slice(1)) {
      const prev = runs[runs.length - 1];
      runs.push({ ...prev, text: "\t", field: undefined });
      runs.push(...segmentRuns(seg.runs));
    }
  });
  for (let i = 1; i < group.length; i++) state.pitches.push(group[i - 1].line.y - group[i].line.y);
  const centred = align === "center" || align === "right";
  const indentLeft = centred ? 0 : bodyX - column.left;
  const firstLine = centred ? 0 : (first.marker ? first.markerX : first.line.x) - bodyX;
  // A ragged edge within a few words of the column is how wrapped text ends, not an indent;
  // narrowing to it would make the word processor wrap earlier than the page did.
  const rightGap = columnRight - widest - 2;
  const rightIndent = group.length >= 2 && !centred && rightGap > 4 * first.line.fontSize ? rightGap : 0;
  return {
    block: {
      kind: "paragraph",
      runs: mergeRuns(runs),
      align,
      indentLeft: Math.max(0, indentLeft),
      ...(rightIndent > 0 ? { indentRight: rightIndent } : {}),
      firstLine: Math.max(firstLine, -Math.max(0, indentLeft)),
      spaceBefore: 0,
      tabs,
    },
    firstY: first.line.y,
    lastY: group[group.length - 1].line.y,
    fontSize: first.line.fontSize,
  };
}

interface Labelled {
  readonly line: Line;
  readonly label: readonly TextRun[];
  readonly value: readonly TextRun[];
  readonly labelEnd: number;
  readonly colonX: number;
}

/** A one-segment line of a label, then a run that opens with a colon, then the value. */
function labelled(p: Prepared): Labelled | undefined {
  if (p.line.segments.length !== 1) return undefined;
  const runs = p.line.segments[0].runs;
  const at = runs.findIndex((r, i) => i > 0 && r.text.startsWith(":"));
  if (at < 1 || !runs.slice(0, at).some((r) => r.text.trim())) return undefined;
  const last = runs[at - 1];
  return { line: p.line, label: runs.slice(0, at), value: runs.slice(at), labelEnd: last.x + last.width, colonX: runs[at].x };
}

/**
 * Label lines starting at `start` whose colons line up while their labels start at different x
 * (a form laid out with right-aligned labels); fewer than two gives none.
 */
function labelGroupAt(lines: readonly Prepared[], start: number): Labelled[] {
  const first = labelled(lines[start]);
  if (!first) return [];
  const group = [first];
  for (let i = start + 1; i < lines.length; i++) {
    const next = labelled(lines[i]);
    const prev = group[group.length - 1];
    if (!next || Math.abs(next.colonX - first.colonX) > 4 || Math.abs(next.labelEnd - first.labelEnd) > 4) break;
    if (prev.line.y - next.line.y > 2 * next.line.fontSize + 0.5) break;
    group.push(next);
  }
  const xs = group.map((g) => g.line.x);
  return group.length >= 2 && Math.max(...xs) - Math.min(...xs) > 4 ? group : [];
}

/** One label line: the label against a right tab stop, the colon and value at a left one. */
function labelParagraph(l: Labelled, column: Column): Placed<Paragraph> {
  const tab = (r: TextRun): OutRun => ({ ...outRun(r, "\t"), condense: undefined });
  const label = segmentRuns(l.label);
  return {
    block: {
      kind: "paragraph",
      runs: mergeRuns([tab(l.label[0]), ...label, tab(l.value[0]), ...segmentRuns(l.value)]),
      align: "left",
      indentLeft: 0,
      firstLine: 0,
      spaceBefore: 0,
      tabs: [l.colonX - column.left],
      rightTabs: [l.labelEnd - column.left],
    },
    firstY: l.line.y,
    lastY: l.line.y,
    fontSize: l.line.fontSize,
  };
}

/** Groups one-segment lines into paragraphs. */
function paragraphsOf(lines: readonly Prepared[], column: Column, state: LayoutState): Placed<Paragraph>[] {
  const out: Placed<Paragraph>[] = [];
  let group: Prepared[] = [];
  const flush = () => {
    if (group.length) out.push(paragraphOf(group, column, state));
    group = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const labels = labelGroupAt(lines, i);
    if (labels.length) {
      flush();
      for (let k = 0; k < labels.length; k++) {
        out.push(labelParagraph(labels[k], column));
        if (k > 0) state.pitches.push(labels[k - 1].line.y - labels[k].line.y);
      }
      i += labels.length - 1;
      continue;
    }
    const p = lines[i];
    const prev = group[group.length - 1];
    if (prev) {
      const close = prev.line.y - p.line.y <= 2 * p.line.fontSize + 0.5;
      const full = prev.line.right - column.left >= 0.85 * column.width;
      const newItem = p.marker !== undefined && !isLetterMarker(p.marker);
      const bodyX = group[0].marker ? group[0].bodyX : group.length > 1 ? group[1].line.x : undefined;
      const aligned =
        bodyX !== undefined
          ? Math.abs(p.line.x - bodyX) <= 4
          : group.length === 1 && !group[0].marker && p.line.x <= group[0].line.x + 4 && p.line.x >= column.left - 4;
      if (!(close && full && !newItem && aligned)) flush();
    }
    group.push(p);
  }
  flush();
  return out;
}

/** A multi-segment line that starts no table: tab stops at each further segment. */
function tabbedLine(p: Prepared, column: Column): Placed<Paragraph> {
  const runs: OutRun[] = [];
  if (p.marker) {
    const r = p.line.segments[0].runs[0];
    runs.push(outRun(r, p.marker), outRun(r, "\t"));
  }
  runs.push(...segmentRuns(p.headRuns));
  for (const seg of p.line.segments.slice(1)) {
    runs.push({ ...runs[runs.length - 1], text: "\t", field: undefined }, ...segmentRuns(seg.runs));
  }
  const tabs = [...(p.marker ? [p.bodyX] : []), ...p.line.segments.slice(1).map((s) => s.x)].map((x) => x - column.left);
  return {
    block: {
      kind: "paragraph",
      runs: mergeRuns(runs),
      align: "left",
      indentLeft: Math.max(0, p.bodyX - column.left),
      firstLine: p.markerX - p.bodyX,
      spaceBefore: 0,
      tabs,
    },
    firstY: p.line.y,
    lastY: p.line.y,
    fontSize: p.line.fontSize,
  };
}

/** Tries a borderless table starting at line `start`; returns it and the index after it. */
function tableAt(lines: readonly Prepared[], start: number, column: Column, state: LayoutState): { table: Placed<Table>; next: number } | null {
  const head = lines[start];
  const cols = head.line.segments.map((s) => s.x);
  const rows: Prepared[][][] = [];
  const rowOf = (p: Prepared): Prepared[][] | null => {
    const cells: Prepared[][] = cols.map(() => []);
    let lastCol = -1;
    for (const [i, seg] of p.line.segments.entries()) {
      const col = i === 0 ? 0 : cols.findIndex((x, k) => k > lastCol && Math.abs(seg.x - x) <= 4);
      if (col < 0 || col <= lastCol) return null;
      lastCol = col;
      const single: Line = { ...p.line, x: seg.x, right: seg.right, segments: [seg] };
      cells[col].push(i === 0 ? { ...p, line: { ...single } } : prepare(single));
    }
    return cells;
  };
  const first = rowOf(head);
  if (!first) return null;
  rows.push(first);
  let prevLine = head.line;
  let next = start + 1;
  for (; next < lines.length; next++) {
    const p = lines[next];
    if (p.line.segments.length >= 2 && p.line.segments.length <= cols.length) {
      const row = rowOf(p);
      if (!row) break;
      rows.push(row);
      prevLine = p.line;
      continue;
    }
    if (p.line.segments.length !== 1) break;
    const lastRow = rows[rows.length - 1];
    const rowStarts = rows.map((r) => r[0][0]?.line.x ?? cols[0]);
    const lastStart = lastRow[0][0];
    let col = -1;
    if (
      Math.abs(p.line.x - Math.min(...rowStarts)) <= 4 ||
      (lastStart && (Math.abs(p.line.x - lastStart.line.x) <= 4 || Math.abs(p.line.x - lastStart.bodyX) <= 4))
    )
      col = 0;
    else col = cols.findIndex((x, k) => k > 0 && Math.abs(p.line.x - x) <= 4);
    if (col < 0) break;
    if (col + 1 < cols.length && p.line.right > cols[col + 1] + 4) break;
    const limit = (col === 0 ? 2 : 2.5) * p.line.fontSize + 0.5;
    if (prevLine.y - p.line.y > limit) break;
    lastRow[col].push(p);
    prevLine = p.line;
  }
  if (rows.length < 2) return null;
  const starts = [Math.min(...rows.map((r) => r[0][0]?.line.x ?? cols[0])), ...cols.slice(1)];
  const columnRight = column.left + column.width;
  const widths = starts.map((x, i) => Math.max(1, (i + 1 < starts.length ? starts[i + 1] : columnRight) - x));
  const rowStarts = rows.flatMap((r) => (r[0][0] ? [r[0][0].line.x, r[0][0].bodyX] : []));
  let lastRowBottom: number | undefined;
  const L = state.lineSpacing;
  const outRows = rows.map((row, ri) => {
    const cells = row.map((cellLines, ci) => {
      const cellColumn: Column = { left: starts[ci], width: widths[ci], ...(ci === 0 ? { rowStarts } : {}) };
      const paras = paragraphsOf(cellLines, cellColumn, state);
      return paras.map((p, pi) => {
        if (pi === 0 && ri > 0 && lastRowBottom !== undefined) {
          const gap = lastRowBottom - p.firstY;
          return { ...p.block, spaceBefore: Math.max(0, Math.round(gap - (L ?? 1.2 * p.fontSize))) };
        }
        return p.block;
      });
    });
    const ys = row.flatMap((c) => c.map((p) => p.line.y));
    if (ys.length) {
      const top = Math.max(...ys);
      if (lastRowBottom !== undefined) state.pitches.push(lastRowBottom - top);
      lastRowBottom = Math.min(...ys);
    }
    return cells;
  });
  const allYs = rows.flatMap((r) => r.flatMap((c) => c.map((p) => p.line.y)));
  return {
    table: {
      block: { kind: "table", indentLeft: starts[0] - column.left, spaceBefore: 0, columnWidths: widths, rows: outRows },
      firstY: Math.max(...allYs),
      lastY: Math.min(...allYs),
      fontSize: head.line.fontSize,
    },
    next,
  };
}

/** Column anchors: later-segment x positions that at least two lines share within 4 points. */
function anchorsOf(lines: readonly Line[]): number[] {
  const xs = lines.flatMap((l) => [...new Set(l.segments.slice(1).map((s) => s.x))]);
  return xs.filter((x) => xs.filter((o) => Math.abs(o - x) <= 4).length >= 2);
}

function remerge(line: Line, anchors: readonly number[]): Line {
  if (line.segments.length < 3) return line;
  const atAnchor = (x: number) => anchors.some((a) => Math.abs(a - x) <= 4);
  if (!line.segments.slice(1).some((s) => atAnchor(s.x))) return line;
  const out: Segment[] = [line.segments[0]];
  for (const seg of line.segments.slice(1)) {
    const prev = out[out.length - 1];
    if (!atAnchor(seg.x) && seg.x - prev.right <= 1.5 * line.fontSize) {
      const last = prev.runs[prev.runs.length - 1];
      const joined = [...prev.runs.slice(0, -1), { ...last, text: isBlankEnd(last.text) ? last.text : last.text + " " }, ...seg.runs];
      out[out.length - 1] = { x: prev.x, right: Math.max(prev.right, seg.right), runs: joined };
    } else out.push(seg);
  }
  return { ...line, segments: out };
}

/** A picture area of the page, drawn into the package under `id`. */
export interface PlacedPictureArea extends PictureArea {
  readonly id: string;
}

/** A picture's paragraph: at its left edge within the column, no wider than the column. */
function pictureBlock(area: PlacedPictureArea, column: Column): Placed<Picture> {
  const scale = Math.min(1, column.width / Math.max(1, area.right - area.x));
  const width = (area.right - area.x) * scale;
  const indentLeft = Math.max(0, Math.min(area.x - column.left, column.width - width));
  return {
    block: { kind: "picture", id: area.id, indentLeft, width, height: (area.top - area.bottom) * scale, spaceBefore: 0 },
    firstY: area.top,
    lastY: area.bottom,
    fontSize: 0,
  };
}

/** The blocks of one page body, with its pictures placed among them by height. */
export function layoutBody(bodyLines: readonly Line[], column: Column, state: LayoutState, pictures: readonly PlacedPictureArea[] = []): Block[] {
  const merged = bodyLines.map((l) => prepare(l).line);
  const anchors = anchorsOf(merged);
  const lines = merged.map((l) => prepare(remerge(l, anchors)));
  const placed: Placed<Block>[] = [];
  let pending: Prepared[] = [];
  const flush = () => {
    placed.push(...paragraphsOf(pending, column, state));
    pending = [];
  };
  for (let i = 0; i < lines.length; ) {
    const p = lines[i];
    if (p.line.segments.length < 2) {
      pending.push(p);
      i++;
      continue;
    }
    flush();
    const table = tableAt(lines, i, column, state);
    if (table) {
      placed.push(table.table);
      i = table.next;
    } else {
      placed.push(tabbedLine(p, column));
      i++;
    }
  }
  flush();
  for (const area of pictures) {
    const at = placed.findIndex((p) => p.firstY < area.top);
    placed.splice(at < 0 ? placed.length : at, 0, pictureBlock(area, column));
  }
  return placed.map((p, i) => {
    if (i === 0) return p.block;
    // A picture's own height is its line; the text's pitch is not added above it.
    const L = p.block.kind === "picture" ? 0 : (state.lineSpacing ?? 1.2 * p.fontSize);
    const spaceBefore = Math.max(0, Math.round(placed[i - 1].lastY - p.firstY - L));
    return { ...p.block, spaceBefore } as Block;
  });
}

// ---------------------------------------------------------------------------------------------
// The whole document

function median(values: readonly number[]): number | undefined {
  const v = values.filter((x) => x > 0).sort((a, b) => a - b);
  if (!v.length) return undefined;
  const m = Math.floor(v.length / 2);
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

function runningParagraph(zone: RunningZone, linesOfPage: (page: number) => readonly Line[], margins: Margins): Paragraph | undefined {
  if (!zone.lines.length) return undefined;
  const pageLines = linesOfPage(zone.lines[0].instance.page);
  const leftEdge = Math.min(...pageLines.map((l) => l.x));
  const rightEdge = Math.max(...pageLines.map((l) => l.right));
  const runs: OutRun[] = [];
  const tabs: number[] = [];
  zone.lines.forEach(({ instance, fields }, li) => {
    if (li > 0) runs.push({ ...runs[runs.length - 1], text: " ", field: undefined });
    let k = 0;
    instance.line.segments.forEach((seg, si) => {
      if (si > 0) {
        runs.push({ ...runs[runs.length - 1], text: "\t", field: undefined });
        tabs.push(seg.x - margins.left);
      }
      for (const r of seg.runs) {
        // The same cut as runTexts, so token indexes match the fields found there.
        for (const piece of r.text.split(/(\d+)/)) {
          if (!piece) continue;
          if (!piece.trim()) {
            runs.push(outRun(r, piece));
            continue;
          }
          if (/^\d+$/.test(piece) && fields.has(k)) runs.push({ ...outRun(r, "1"), field: "PAGE" });
          else runs.push(outRun(r, piece));
          k++;
        }
      }
    });
  });
  let align: Align = "left";
  let indentLeft = 0;
  const only = zone.lines.length === 1 && zone.lines[0].instance.line.segments.length === 1 ? zone.lines[0].instance.line : undefined;
  const middle = (leftEdge + rightEdge) / 2;
  if (only && only.x > leftEdge + 2 && Math.abs((only.x + only.right) / 2 - middle) <= 6) align = "center";
  else if (only && Math.abs(rightEdge - only.right) <= 2 && only.x > middle) align = "right";
  else indentLeft = Math.max(0, zone.lines[0].instance.line.x - Math.max(leftEdge, margins.left));
  return { kind: "paragraph", runs: mergeRuns(runs), align, indentLeft, firstLine: 0, spaceBefore: 0, tabs };
}

const topOf = (page: { height: number }, lines: readonly Line[]) => Math.max(0, Math.floor(page.height - Math.max(...lines.map((l) => l.y + l.fontSize))));

function dominantFamily(pages: readonly AnalysedPage[]): Family {
  const counts: Record<Family, number> = { sans: 0, serif: 0, mono: 0 };
  for (const p of pages) for (const r of p.runs) counts[r.family] += r.text.length;
  let best: Family = "sans";
  for (const f of ["sans", "serif", "mono"] as const) if (counts[f] > counts[best]) best = f;
  return best;
}

function dominantSize(pages: readonly AnalysedPage[]): number {
  const counts = new Map<number, number>();
  for (const p of pages) for (const r of p.runs) counts.set(r.fontSize, (counts.get(r.fontSize) ?? 0) + r.text.length);
  let best = 11;
  let n = 0;
  for (const [size, c] of counts) if (c > n) [best, n] = [size, c];
  return best;
}

/** The key of the k-th picture area of a page (from 0) in the package's pictures. */
export const pictureId = (page: number, k: number) => `p${page + 1}_${k + 1}`;

/** Builds the document model of all analysed pages. */
export function buildDocumentModel(pages: readonly AnalysedPage[]): DocumentModel {
  const lines = pages.map((p) => (p.imageOnly ? [] : buildLines(p.runs)));
  const textPages = pages.map((_, i) => i).filter((i) => !pages[i].imageOnly);
  const zoneOf = (pick: (line: Line, page: AnalysedPage) => boolean) =>
    runningLines(
      textPages.map((i) => ({ page: i, lines: lines[i].filter((l) => pick(l, pages[i])) })),
      textPages.length,
    );
  const header = zoneOf((l, p) => l.y > 0.92 * p.height);
  const footer = zoneOf((l, p) => l.y < 0.08 * p.height);
  const body = lines.map((ls) => ls.filter((l) => !header.instances.has(l) && !footer.instances.has(l)));

  const first = textPages.length ? pages[textPages[0]] : { width: 595, height: 842 };
  const bodyLines = textPages.flatMap((i) => body[i]);
  const margins: Margins = bodyLines.length
    ? {
        left: Math.max(18, Math.floor(Math.min(...bodyLines.map((l) => l.x)))),
        right: Math.max(18, Math.floor(first.width - Math.max(...bodyLines.map((l) => l.right)))),
        top: topOf(first, bodyLines),
        // Pages that all end early (short chapters) say nothing about the paper's margin, and a
        // margin that tall would push their text onto extra pages.
        bottom: Math.min(Math.max(72, topOf(first, bodyLines)), Math.max(18, Math.floor(Math.min(...bodyLines.map((l) => l.y - l.fontSize))))),
      }
    : { top: 72, right: 72, bottom: 72, left: 72 };

  const column = (page: { width: number }): Column => ({ left: margins.left, width: page.width - margins.left - margins.right });
  const measure: LayoutState = { pitches: [] };
  for (const i of textPages) layoutBody(body[i], column(pages[i]), measure);
  const pitch = median(measure.pitches);
  const lineSpacing = pitch !== undefined ? Math.round(pitch * 10) / 10 : Math.round(1.2 * dominantSize(pages) * 10) / 10;
  const state: LayoutState = { lineSpacing, pitches: [] };
  const modelPages: ModelPage[] = pages.map((p, i) => ({
    width: p.width,
    height: p.height,
    imageOnly: p.imageOnly,
    blocks: p.imageOnly ? [] : layoutBody(body[i], column(p), state, p.pictureAreas.map((a, k) => ({ ...a, id: pictureId(i, k) }))),
  }));
  const linesOf = (page: number) => lines[page];
  const headerParagraph = runningParagraph(header, linesOf, margins);
  const footerParagraph = runningParagraph(footer, linesOf, margins);
  const start = header.start ?? footer.start;
  return {
    margins,
    ...(headerParagraph ? { header: headerParagraph } : {}),
    ...(footerParagraph ? { footer: footerParagraph } : {}),
    ...(start !== undefined && (headerParagraph?.runs.some((r) => r.field) || footerParagraph?.runs.some((r) => r.field)) ? { pageNumberStart: start } : {}),
    defaultFamily: dominantFamily(pages),
    lineSpacing,
    pages: modelPages,
  };
}
