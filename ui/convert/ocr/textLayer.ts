// The invisible text layer: recognized words written into their pages' content as text that
// is not drawn (render mode 3) in embedded NotoSans, each word stretched over its place in the
// picture, so search, selection and copy find it while the page looks the same.
import { PDFArray, PDFDict, PDFName, PDFRef, PDFStream, type PDFDocument, type PDFFont, type PDFPage } from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { embedNotoSansSubset, type FontSource } from "../../document/pdf/notoSans";
import { saveCollected } from "../../document/pdf/saveCollected";
import type { PlacedWord } from "./placeWords";

/** Where a page was when it was recognized: its crop box and turn. */
export interface PageGeometry {
  readonly box: readonly [number, number, number, number];
  readonly rotation: number;
}

export interface PageWords {
  readonly page: number;
  readonly words: readonly PlacedWord[];
  /** Checked before writing, so a layer never lands on a page that moved or changed shape meanwhile. */
  readonly geometry?: PageGeometry;
}

const N = (name: string) => PDFName.of(name);
const MARK = N("NivraMark");
const OCR = N("Ocr");
const FONT_TAG = "NvOcr-";
const LAYER_ASCENT = 850;
const LAYER_DESCENT = -150;

/** At most 4 decimals, no trailing zeros, and 0 for what is too small to matter. */
export function num(value: number): string {
  if (!Number.isFinite(value) || Math.abs(value) < 0.000001) return "0";
  const r = Math.round(value * 10000) / 10000;
  return r === 0 ? "0" : String(r);
}

function contentRefs(page: PDFPage): PDFRef[] {
  const ctx = page.doc.context;
  const value = page.node.get(N("Contents"));
  const resolved = value instanceof PDFRef ? ctx.lookup(value) : value;
  if (resolved instanceof PDFArray) return resolved.asArray().filter((v): v is PDFRef => v instanceof PDFRef);
  if (value instanceof PDFRef) return [value];
  return [];
}

function isOcrStream(page: PDFPage, ref: PDFRef): boolean {
  const stream = page.doc.context.lookup(ref);
  return stream instanceof PDFStream && stream.dict.get(MARK) === OCR;
}

/** The page's own font table, copied off any shared or inherited one so removing names is safe. */
function ownFonts(page: PDFPage): PDFDict {
  const ctx = page.doc.context;
  const inherited = ctx.lookupMaybe(page.node.getInheritableAttribute(N("Resources")), PDFDict);
  const resources = inherited ? inherited.clone(ctx) : ctx.obj({});
  page.node.set(N("Resources"), resources);
  const fonts = resources.lookupMaybe(N("Font"), PDFDict);
  const own = fonts ? fonts.clone(ctx) : ctx.obj({});
  resources.set(N("Font"), own);
  return own;
}

function fontName(fonts: PDFDict): string {
  for (;;) {
    const name = `${FONT_TAG}${Math.floor(Math.random() * 1e9)}`;
    if (!fonts.has(N(name))) return name;
  }
}

function sameGeometry(page: PDFPage, expected: PageGeometry): boolean {
  // The engine's view of a page is its crop box clipped to its media box.
  const crop = page.getCropBox();
  const media = page.getMediaBox();
  const x = Math.max(crop.x, media.x);
  const y = Math.max(crop.y, media.y);
  const width = Math.min(crop.x + crop.width, media.x + media.width) - x;
  const height = Math.min(crop.y + crop.height, media.y + media.height) - y;
  const turn = (r: number) => (((Math.round(r / 90) * 90) % 360) + 360) % 360;
  const close = (a: number, b: number) => Math.abs(a - b) < 0.01;
  const [ex, ey, ew, eh] = expected.box;
  return close(x, ex) && close(y, ey) && close(width, ew) && close(height, eh) && turn(page.getRotation().angle) === turn(expected.rotation);
}

interface LayerFont {
  readonly font: PDFFont;
  readonly covered: ReadonlySet<number>;
  readonly blank: number;
}

interface Shown {
  readonly word: PlacedWord;
  readonly text: string;
  /** Advance at size 1. */
  readonly w: number;
}

/** Level or upright: the engine takes such a word's place without undoing a turn. */
const alongAxis = (word: PlacedWord) => (word.uy === 0 && word.vx === 0) || (word.ux === 0 && word.vy === 0);

interface Frame {
  readonly u: { readonly x: number; readonly y: number };
  readonly v: { readonly x: number; readonly y: number };
}

/**
 * Where one line's words are written, each stretched over its box. Level and upright words keep
 * their text height; on a turned line a word's height follows its stretch: the engine undoes a
 * turn as if a word's stretch were its height, so words stretched apart from their height fell
 * off each other's line, and copying gave one line per word.
 */
function lineFrames(line: readonly Shown[]): Frame[] {
  if (line.every((s) => alongAxis(s.word))) return line.map(({ word }) => ({ u: { x: word.ux, y: word.uy }, v: { x: word.vx, y: word.vy } }));
  return line.map(({ word, w }) => {
    // Up is the side of the baseline that the recognized top is on.
    const side = Math.sign(word.ux * word.vy - word.uy * word.vx) || 1;
    return { u: { x: word.ux, y: word.uy }, v: { x: (-word.uy / w) * side, y: (word.ux / w) * side } };
  });
}

/** The words of each line: runs of words joined by gaps. */
function linesOf(words: readonly PlacedWord[]): PlacedWord[][] {
  const lines: PlacedWord[][] = [];
  let line: PlacedWord[] = [];
  for (const word of words) {
    line.push(word);
    if (!word.gap) {
      lines.push(line);
      line = [];
    }
  }
  if (line.length) lines.push(line);
  return lines;
}

/** The operators of one page's layer, font at size 1 and one text matrix per word. */
function layerOperators(words: readonly PlacedWord[], name: string, f: LayerFont): { ops: string; count: number } {
  const ops = ["BT", "3 Tr", `/${name} 1 Tf`];
  const blank = f.font.encodeText(" ").toString();
  let count = 0;
  for (const recognized of linesOf(words)) {
    const line: Shown[] = [];
    for (const word of recognized) {
      const text = Array.from(word.text).filter((ch) => f.covered.has(ch.codePointAt(0)!)).join("");
      const w = text === "" ? 0 : f.font.widthOfTextAtSize(text, 1);
      if (w > 0 && Math.hypot(word.vx, word.vy) > 0 && Math.hypot(word.ux, word.uy) > 0) line.push({ word, text, w });
    }
    const frames = lineFrames(line);
    line.forEach(({ word, text, w }, j) => {
      const { u, v } = frames[j];
      ops.push(`${[u.x / w, u.y / w, v.x, v.y, word.x, word.y].map(num).join(" ")} Tm`);
      const encoded = f.font.encodeText(text).toString();
      const next = line[j + 1]?.word;
      if (next) {
        // From this word's end to the next one's start, along the baseline in text units; the
        // blank plus this adjustment lands exactly there.
        const g = (((next.x - word.x - u.x) * u.x + (next.y - word.y - u.y) * u.y) / (u.x * u.x + u.y * u.y)) * w;
        ops.push(`[${encoded}${blank} ${num(-(g - f.blank) * 1000)}] TJ`);
      } else {
        ops.push(`${encoded} Tj`);
      }
    });
    count += line.length;
  }
  ops.push("ET");
  return { ops: ops.join("\n"), count };
}

function removeLayer(page: PDFPage, fonts: PDFDict): PDFRef[] {
  const kept = contentRefs(page).filter((ref) => !isOcrStream(page, ref));
  for (const key of fonts.keys()) if (key.asString().startsWith(`/${FONT_TAG}`)) fonts.delete(key);
  return kept;
}

function setContents(page: PDFPage, refs: readonly PDFRef[]): void {
  if (refs.length === 0) page.node.delete(N("Contents"));
  else page.node.set(N("Contents"), page.doc.context.obj([...refs]));
}

async function layerFont(doc: PDFDocument, source?: FontSource): Promise<LayerFont> {
  const seed = `ocr-${Date.now()}-${Math.random()}`;
  const font = await embedNotoSansSubset(doc, "regular", seed, source);
  return { font, covered: new Set(font.getCharacterSet()), blank: font.widthOfTextAtSize(" ", 1) };
}

/**
 * A line's top sits 0.9 text units above its baseline, but most words' ink stops short of the
 * line's tallest marks and of its descenders; the font's stated ascent and descent follow the
 * ink, so the word boxes that readers select and extract sit on the word, not on NotoSans's
 * taller line.
 */
function fitFontMetrics(doc: PDFDocument, font: PDFFont): void {
  const ctx = doc.context;
  const type0 = ctx.lookupMaybe(font.ref, PDFDict);
  const descendant = type0?.lookupMaybe(N("DescendantFonts"), PDFArray)?.lookup(0, PDFDict);
  const descriptor = descendant?.lookupMaybe(N("FontDescriptor"), PDFDict);
  if (!descriptor) return;
  descriptor.set(N("Ascent"), ctx.obj(LAYER_ASCENT));
  descriptor.set(N("Descent"), ctx.obj(LAYER_DESCENT));
}

export interface LayerResult {
  readonly bytes: Uint8Array;
  readonly words: number;
}

/**
 * Writes the layer into each page with words, replacing a layer an earlier run left there. Throws
 * OCR_CHANGED when a page is gone or no longer has the shape it was recognized with.
 */
export async function writeTextLayer(bytes: Uint8Array, pages: readonly PageWords[], fonts?: FontSource): Promise<LayerResult> {
  const doc = await loadForWriting(bytes);
  const all = doc.getPages();
  for (const p of pages) {
    const page = all[p.page - 1];
    if (!page || (p.geometry && !sameGeometry(page, p.geometry))) throw new Error("OCR_CHANGED");
  }
  const font = await layerFont(doc, fonts);
  const ctx = doc.context;
  let words = 0;
  for (const p of pages) {
    const page = all[p.page - 1];
    const fontTable = ownFonts(page);
    const kept = removeLayer(page, fontTable);
    const name = fontName(fontTable);
    fontTable.set(N(name), font.font.ref);
    const layer = layerOperators(p.words, name, font);
    words += layer.count;
    const open = ctx.register(ctx.flateStream("q\n", { NivraMark: "Ocr" }));
    const text = ctx.register(ctx.flateStream(`\nQ\nq\n${layer.ops}\nQ\n`, { NivraMark: "Ocr" }));
    setContents(page, [open, ...kept, text]);
  }
  await doc.flush();
  fitFontMetrics(doc, font.font);
  return { bytes: await saveCollected(doc), words };
}
