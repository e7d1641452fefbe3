// Character spacing for runs that are wider in Word's font than on the page, so that a line the
// page fits on one line does not wrap. Widths need no font files: the standard Helvetica and Times
// advance widths for ASCII, and a few Vietnamese letters and punctuation marks beside them.
import type { Family } from "./wordModel";

/** Advance widths in thousandths of the font size, space to tilde, regular, bold, italic, bold italic. */
const ASCII: readonly string[] = [
  // Helvetica
  "278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584",
  // Helvetica-Bold
  "278 333 474 556 556 889 722 238 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 333 333 584 584 584 611 975 722 722 722 722 667 611 778 722 278 556 722 611 833 722 778 667 778 722 667 611 722 667 944 667 667 611 333 278 333 584 556 333 556 611 556 611 556 333 611 611 278 278 556 278 889 611 611 611 611 389 556 333 611 556 778 556 556 500 389 280 389 584",
  // Helvetica-Oblique
  "278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584",
  // Helvetica-BoldOblique
  "278 333 474 556 556 889 722 238 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 333 333 584 584 584 611 975 722 722 722 722 667 611 778 722 278 556 722 611 833 722 778 667 778 722 667 611 722 667 944 667 667 611 333 278 333 584 556 333 556 611 556 611 556 333 611 611 278 278 556 278 889 611 611 611 611 389 556 333 611 556 778 556 556 500 389 280 389 584",
  // Times-Roman
  "250 333 408 500 500 833 778 180 333 333 500 564 250 333 250 278 500 500 500 500 500 500 500 500 500 500 278 278 564 564 564 444 921 722 667 667 722 611 556 722 722 333 389 722 611 889 722 722 556 722 667 556 611 722 722 944 722 722 611 333 278 333 469 500 333 444 500 444 500 444 333 500 500 278 278 500 278 778 500 500 500 500 333 389 278 500 500 722 500 500 444 480 200 480 541",
  // Times-Bold
  "250 333 555 500 500 1000 833 278 333 333 500 570 250 333 250 278 500 500 500 500 500 500 500 500 500 500 333 333 570 570 570 500 930 722 667 722 722 667 611 778 778 389 500 778 667 944 722 778 611 778 722 556 667 722 722 1000 722 722 667 333 278 333 581 500 333 500 556 444 556 444 333 500 556 278 333 556 278 833 556 500 556 556 444 389 333 556 500 722 500 500 444 394 220 394 520",
  // Times-Italic
  "250 333 420 500 500 833 778 214 333 333 500 675 250 333 250 278 500 500 500 500 500 500 500 500 500 500 333 333 675 675 675 500 920 611 611 667 722 611 611 722 722 333 444 667 556 833 667 722 611 722 611 500 556 722 611 833 611 556 556 389 278 389 422 500 333 500 500 444 500 444 278 500 500 278 278 444 278 722 500 500 500 500 389 389 278 500 444 667 444 444 389 400 275 400 541",
  // Times-BoldItalic
  "250 389 555 500 500 833 778 278 333 333 500 570 250 333 250 278 500 500 500 500 500 500 500 500 500 500 333 333 570 570 570 500 832 667 667 667 722 667 667 722 778 389 500 667 611 889 722 722 611 722 667 556 611 722 667 889 667 611 611 333 278 333 570 500 333 500 500 444 500 444 333 500 556 278 278 500 278 778 556 500 500 500 389 389 278 556 444 667 500 444 389 348 220 348 570",
];

/** Sans regular, bold, italic, bold italic, then serif in the same order. */
const EXTRA: Readonly<Record<string, readonly number[]>> = {
  "ì": [278, 278, 278, 278, 278, 278, 278, 278],
  "í": [278, 278, 278, 278, 278, 278, 278, 278],
  "ĩ": [278, 278, 222, 278, 278, 278, 278, 278],
  "ơ": [656, 711, 604, 671, 529, 554, 534, 537],
  "ư": [669, 724, 634, 714, 542, 600, 545, 599],
  "Ơ": [857, 853, 812, 837, 722, 778, 722, 722],
  "Ư": [854, 830, 793, 809, 776, 796, 754, 775],
  "đ": [556, 611, 556, 611, 500, 556, 500, 500],
  "Đ": [722, 722, 722, 722, 722, 722, 722, 722],
  "…": [1000, 1000, 1000, 1000, 1000, 1000, 889, 1000],
  "—": [1000, 1000, 1000, 1000, 1000, 1000, 889, 1000],
  "–": [556, 556, 556, 556, 500, 500, 500, 500],
  "‘": [222, 278, 222, 278, 333, 333, 333, 333],
  "’": [222, 278, 222, 278, 333, 333, 333, 333],
  "“": [333, 500, 333, 500, 444, 500, 556, 500],
  "”": [333, 500, 333, 500, 444, 500, 556, 500],
  "•": [350, 350, 350, 350, 350, 350, 350, 350],
  "·": [333, 333, 333, 333, 333, 333, 250, 250],
  "×": [584, 584, 584, 584, 564, 570, 675, 570],
  "÷": [549, 549, 549, 549, 549, 549, 549, 549],
  "±": [549, 549, 549, 549, 549, 549, 549, 549],
  "°": [400, 400, 400, 400, 400, 400, 400, 400],
  "«": [556, 556, 556, 556, 500, 500, 500, 500],
  "»": [556, 556, 556, 556, 500, 500, 500, 500],
};

let asciiTable: number[][] | undefined;
const ascii = () => (asciiTable ??= ASCII.map((row) => row.split(" ").map(Number)));

/** Width of one character in thousandths, or undefined when the table lacks it. */
export function charWidth(ch: string, family: "sans" | "serif", bold: boolean, italic: boolean): number | undefined {
  const style = (bold ? 1 : 0) + (italic ? 2 : 0);
  const look = (c: string) => {
    const code = c.codePointAt(0)!;
    if (c.length === 1 && code >= 32 && code <= 126) return ascii()[(family === "serif" ? 4 : 0) + style][code - 32];
    return EXTRA[c]?.[(family === "serif" ? 4 : 0) + style];
  };
  const found = look(ch);
  if (found !== undefined) return found;
  // Tone marks go, the horn stays: ơ and ư keep widths of their own.
  const base = ch.normalize("NFD").replace(/[\u0300-\u031A\u031C-\u036F]/g, "").normalize("NFC");
  return base && base !== ch && [...base].length === 1 ? look(base) : undefined;
}

/** Estimated width of a text in points, or undefined when a character is not in the table. */
export function estimatedWidth(text: string, fontSize: number, family: "sans" | "serif", bold: boolean, italic: boolean): number | undefined {
  let sum = 0;
  for (const ch of text) {
    const w = charWidth(ch, family, bold, italic);
    if (w === undefined) return undefined;
    sum += w;
  }
  return (sum * fontSize) / 1000;
}

export interface Measured {
  readonly text: string;
  readonly width: number;
  readonly fontSize: number;
  readonly family: Family;
  readonly bold: boolean;
  readonly italic: boolean;
}

/** Points by which to tighten the character spacing of a run, in twentieths; 0 when it fits. */
export function condenseOf(run: Measured): number {
  if (run.family === "mono") return 0;
  const chars = [...run.text];
  if (chars.length < 3) return 0;
  const estimate = estimatedWidth(run.text, run.fontSize, run.family, run.bold, run.italic);
  if (estimate === undefined || estimate <= run.width) return 0;
  const wanted = Math.ceil(((estimate - run.width) / chars.length) * 20) / 20;
  return Math.min(wanted, Math.floor(0.1 * run.fontSize * 20) / 20);
}
