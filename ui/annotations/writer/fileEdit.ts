// Changes to annotations already in the file: delete (with popup and replies), contents, colour.
import { PDFArray, PDFDict, PDFHexString, PDFName, PDFNumber, PDFRef, PDFString, type PDFObject } from "@cantoo/pdf-lib";
import { form, literal, type Writer } from "./base";
import { saveCollected } from "../../document/pdf/saveCollected";
import { embedNotoSansSubset, type FontSource } from "../../document/pdf/notoSans";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { appendsChanges } from "../../document/pdf/signedBytes";
import { loadForUpdate, saveAsUpdate } from "../../document/pdf/updateWriting";
import { fmts, pdfDate, type Box, type Rgb } from "./format";
import { textForm, wrapText } from "./text";

export type FileAnnotationAction =
  | { readonly type: "delete" }
  | { readonly type: "contents"; readonly text: string }
  | { readonly type: "color"; readonly rgb: Rgb };

export interface FileEditOptions {
  fonts?: FontSource;
  now?: Date;
}

/** "12R" or "12R3" → object and generation number. */
export function parseEngineId(id: string): { num: number; gen: number } {
  const m = /^(\d+)R(\d*)$/.exec(id);
  if (!m) throw new Error("Unsupported annotation");
  return { num: Number(m[1]), gen: m[2] ? Number(m[2]) : 0 };
}

function numbersBefore(da: string, operator: string, count: number): number[] | null {
  const m = new RegExp(`((?:[-+]?(?:\\d+\\.?\\d*|\\.\\d+)\\s+){${count}})${operator}\\b`).exec(da);
  return m ? m[1].trim().split(/\s+/).map(Number) : null;
}

function decodeText(obj: PDFObject | undefined): string {
  return obj instanceof PDFString || obj instanceof PDFHexString ? obj.decodeText() : "";
}

export async function editFileAnnotationBytes(
  bytes: Uint8Array,
  pageNumber: number,
  engineId: string,
  action: FileAnnotationAction,
  options: FileEditOptions = {},
): Promise<Uint8Array> {
  // A signed file gets the change appended, so its signatures stay valid.
  const asUpdate = await appendsChanges(bytes);
  const doc = asUpdate ? await loadForUpdate(bytes) : await loadForWriting(bytes);
  const { num, gen } = parseEngineId(engineId);
  const ctx = doc.context;
  const page = doc.getPage(pageNumber - 1);
  const ref = PDFRef.of(num, gen);
  const annot = ctx.lookup(ref);
  if (!(annot instanceof PDFDict)) throw new Error("Unsupported annotation");
  const date = pdfDate(options.now ?? new Date());

  if (action.type === "delete") {
    const annots = page.node.lookupMaybe(PDFName.of("Annots"), PDFArray);
    if (annots) {
      const popup = annot.get(PDFName.of("Popup"));
      const kept = annots.asArray().filter((e) => !(e instanceof PDFRef && (e === popup || e.objectNumber === num)));
      const withoutReplies = kept.filter((e) => {
        const irt = (ctx.lookup(e) as PDFDict | undefined)?.get?.(PDFName.of("IRT"));
        return !(irt instanceof PDFRef && irt.objectNumber === num);
      });
      page.node.set(PDFName.of("Annots"), ctx.obj(withoutReplies));
    }
  } else {
    const subtype = annot.lookupMaybe(PDFName.of("Subtype"), PDFName)?.asString();
    if (action.type === "contents") annot.set(PDFName.of("Contents"), PDFHexString.fromText(action.text));
    else annot.set(PDFName.of("C"), ctx.obj([...action.rgb]));
    annot.set(PDFName.of("M"), PDFString.of(date));
    if (subtype === "/FreeText") {
      const regular = await embedNotoSansSubset(doc, "regular", `${doc.context.largestObjectNumber}:${date}:${engineId}`, options.fonts);
      const w: Writer = { doc, date, author: "", locale: "en-US", images: new Map(), regular };
      const da = decodeText(annot.get(PDFName.of("DA")));
      const size = numbersBefore(da, "Tf", 1)?.[0] || 12;
      const rgb = (action.type === "color" ? action.rgb : numbersBefore(da, "rg", 3)) ?? [0, 0, 0];
      const text = action.type === "contents" ? action.text : decodeText(annot.get(PDFName.of("Contents")));
      const [a, b, c, d] = (annot.lookup(PDFName.of("Rect"), PDFArray).asArray() as PDFNumber[]).map((n) => n.asNumber());
      const r: Box = { x1: Math.min(a, c), y1: Math.min(b, d), x2: Math.max(a, c), y2: Math.max(b, d) };
      const lines = wrapText(text, regular, size, r.x2 - r.x1 - 4);
      const ap = textForm(w, { lines, font: regular, size, rgb: rgb as unknown as Rgb, bbox: r, x: r.x1 + 2, y: r.y2 - 2 - 0.95 * size, lineHeight: 1.25 * size });
      annot.set(PDFName.of("AP"), ctx.obj({ N: ap }));
      annot.set(PDFName.of("DA"), literal(`/Helv ${fmts(size)} Tf ${fmts(...rgb)} rg`));
    } else if (action.type === "color") {
      const quads = annot.lookupMaybe(PDFName.of("QuadPoints"), PDFArray);
      if (subtype === "/Highlight" && quads) {
        const q = quads.asArray().map((n) => (n as PDFNumber).asNumber());
        const boxes: Box[] = [];
        for (let i = 0; i + 8 <= q.length; i += 8) {
          const xs = [q[i], q[i + 2], q[i + 4], q[i + 6]];
          const ys = [q[i + 1], q[i + 3], q[i + 5], q[i + 7]];
          boxes.push({ x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys) });
        }
        if (boxes.length > 0) {
          // Unrounded, as the quad points are.
          const content = [`/GS0 gs ${action.rgb.join(" ")} rg`, ...boxes.map((x) => `${x.x1} ${x.y1} ${x.x2 - x.x1} ${x.y2 - x.y1} re f`)].join("\n");
          const union: Box = {
            x1: Math.min(...boxes.map((x) => x.x1)),
            y1: Math.min(...boxes.map((x) => x.y1)),
            x2: Math.max(...boxes.map((x) => x.x2)),
            y2: Math.max(...boxes.map((x) => x.y2)),
          };
          const w: Writer = { doc, date, author: "", locale: "en-US", images: new Map() };
          const resources = ctx.obj({ ExtGState: { GS0: { Type: "ExtGState", BM: "Multiply", CA: 1, ca: 1 } } });
          annot.set(PDFName.of("AP"), ctx.obj({ N: form(w, content, union, resources) }));
        }
      } else {
        annot.delete(PDFName.of("AP"));
      }
    }
  }
  return asUpdate ? saveAsUpdate(doc) : saveCollected(doc);
}
