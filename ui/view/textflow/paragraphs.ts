// The paragraph rule shared by the reflow view and read-aloud.
import type { TextLine } from "./textLines";

/** A gap wider than this many line heights starts a new paragraph. */
const PARAGRAPH_GAP = 1.8;
/** A font height differing by more than this share of the previous one starts a new paragraph. */
const HEIGHT_CHANGE = 0.25;

export function paragraphsOf(lines: readonly TextLine[]): string[] {
  const result: string[] = [];
  let pieces: string[] = [];
  let previous: TextLine | null = null;
  const close = () => {
    const text = pieces.join(" ").replace(/\s+/g, " ").trim();
    if (text) result.push(text);
    pieces = [];
  };
  for (const line of lines) {
    const trimmed = line.text.trim();
    if (!trimmed) {
      close();
      previous = null;
      continue;
    }
    if (previous) {
      const gap = Math.abs(line.y - previous.y);
      const heightChange = Math.abs(line.height - previous.height);
      if (gap > PARAGRAPH_GAP * previous.height || heightChange > HEIGHT_CHANGE * previous.height) close();
    }
    const last = pieces.length - 1;
    if (last >= 0 && pieces[last].endsWith("-")) pieces[last] = pieces[last].slice(0, -1) + trimmed;
    else pieces.push(trimmed);
    previous = line;
  }
  close();
  return result;
}

/** Whether a page's lines hold no visible text. */
export function allBlank(lines: readonly TextLine[]): boolean {
  return lines.every((line) => line.text.trim() === "");
}
