// The NotoSans pair that all text written into PDFs uses, embedded as subsets. The files come
// through an injectable source so Node tests can read them from disk.
import fontkit from "@cantoo/fontkit";
import type { PDFDocument, PDFFont } from "@cantoo/pdf-lib";

export interface FontFiles {
  regular: Uint8Array;
  bold: Uint8Array;
}

export type FontSource = () => Promise<FontFiles>;

let cached: Promise<FontFiles> | undefined;

async function fetchFont(path: string): Promise<Uint8Array> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`Cannot load ${path}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** The app's fonts, served from the assets folder; fetched once per run. */
export const assetFonts: FontSource = () => {
  cached ??= Promise.all([fetchFont("/fonts/NotoSans-Regular.ttf"), fetchFont("/fonts/NotoSans-Bold.ttf")]).then(
    ([regular, bold]) => ({ regular, bold }),
    (error: unknown) => {
      cached = undefined;
      throw error;
    },
  );
  return cached;
};

/**
 * The name of an embedded subset: six capital letters, "+", the font's own name. Readers rely on
 * the tag to tell a subset from the whole font; the seed keeps different subsets apart.
 */
export function subsetFontName(fontName: string, seed: string): string {
  let hash = 0x811c9dc5;
  for (const ch of `${seed}\u0000${fontName}`) hash = Math.imul(hash ^ ch.codePointAt(0)!, 0x01000193) >>> 0;
  let tag = "";
  for (let i = 0; i < 6; i++) {
    tag += String.fromCharCode(65 + (hash % 26));
    hash = Math.floor(hash / 26) ^ Math.imul(hash, 2654435761) >>> 7;
    hash >>>= 0;
  }
  return `${tag}+${fontName}`;
}

export interface EmbeddedFonts {
  readonly regular: PDFFont;
  readonly bold: PDFFont;
}

/** Embeds one weight as a subset; `seed` keeps the subset tags of different saves apart. */
export async function embedNotoSansSubset(
  doc: PDFDocument,
  weight: "regular" | "bold",
  seed: string,
  source: FontSource = assetFonts,
): Promise<PDFFont> {
  const files = await source();
  doc.registerFontkit(fontkit);
  const customName = subsetFontName(weight === "bold" ? "NotoSans-Bold" : "NotoSans-Regular", seed);
  // Composition stays off so every character keeps its own glyph and copies back as written.
  return doc.embedFont(files[weight], { subset: true, features: { ccmp: false }, customName });
}

export async function embedNotoSans(doc: PDFDocument, seed: string, source: FontSource = assetFonts): Promise<EmbeddedFonts> {
  return {
    regular: await embedNotoSansSubset(doc, "regular", seed, source),
    bold: await embedNotoSansSubset(doc, "bold", seed, source),
  };
}
