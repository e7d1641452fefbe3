// Annotations already in the file, as the layer offers them for comments, colour and deletion.
import type { EngineDocument } from "../../document/pdfEngine";

export const FILE_SUBTYPES: ReadonlySet<string> = new Set([
  "Highlight",
  "Underline",
  "StrikeOut",
  "Squiggly",
  "Text",
  "FreeText",
  "Square",
  "Circle",
  "Line",
  "Ink",
  "Polygon",
  "PolyLine",
  "Stamp",
  "Caret",
]);

export const TEXT_MARKUPS: ReadonlySet<string> = new Set(["Highlight", "Underline", "StrikeOut", "Squiggly"]);

export interface FileAnnotation {
  readonly id: string;
  readonly subtype: string;
  readonly rect: readonly [number, number, number, number];
  readonly quads: readonly (readonly number[])[];
  readonly contents: string;
  readonly author: string;
  readonly color: readonly [number, number, number] | null;
}

/** What the engine reports for one annotation; only the fields we read. */
interface EngineAnnotation {
  id?: string;
  subtype?: string;
  rect?: number[];
  quadPoints?: ArrayLike<number> | null;
  contentsObj?: { str?: string };
  titleObj?: { str?: string };
  color?: ArrayLike<number> | null;
  inReplyTo?: string;
  noView?: boolean;
  hidden?: boolean;
  annotationFlags?: number;
}

const HIDDEN_FLAG = 2;

export function toFileAnnotations(list: readonly EngineAnnotation[]): FileAnnotation[] {
  const out: FileAnnotation[] = [];
  for (const a of list) {
    if (!a.id || !a.subtype || !FILE_SUBTYPES.has(a.subtype) || !a.rect || a.rect.length !== 4) continue;
    if (a.inReplyTo || a.noView || a.hidden || ((a.annotationFlags ?? 0) & HIDDEN_FLAG) !== 0) continue;
    const q = a.quadPoints ? Array.from(a.quadPoints) : [];
    const quads: number[][] = [];
    for (let i = 0; i + 8 <= q.length; i += 8) quads.push(q.slice(i, i + 8));
    const c = a.color && a.color.length === 3 ? Array.from(a.color).map((v) => v / 255) : null;
    const [x1, y1, x2, y2] = a.rect;
    out.push({
      id: a.id,
      subtype: a.subtype,
      rect: [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)],
      quads,
      contents: a.contentsObj?.str ?? "",
      author: a.titleObj?.str ?? "",
      color: c ? [c[0], c[1], c[2]] : null,
    });
  }
  return out;
}

export async function loadFileAnnotations(doc: EngineDocument, pageNumber: number): Promise<FileAnnotation[]> {
  const page = await doc.getPage(pageNumber);
  const list = (await page.getAnnotations({ intent: "display" })) as EngineAnnotation[];
  return toFileAnnotations(list);
}
