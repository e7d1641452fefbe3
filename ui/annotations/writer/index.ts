// Writing annotation items: plain PDF bytes + items + author → new PDF bytes.
import { PDFDocument } from "@cantoo/pdf-lib";
import fontkit from "@cantoo/fontkit";
import type { AnnotationItem } from "../items";
import { DEFAULT_AUTHOR } from "./author";
import type { Emitter, Writer } from "./base";
import { saveCollected } from "./collect";
import { assetFonts, subsetFontName, type FontSource } from "./fonts";
import { pdfDate } from "./format";
import { restoreIndirectLengths } from "./streams";
import { writeAttach } from "./kinds/attach";
import { writeLink } from "./kinds/link";
import { writeHighlight } from "./kinds/highlight";
import { writeInk } from "./kinds/ink";
import { writeLine } from "./kinds/line";
import { writeMeasure } from "./kinds/measure";
import { writeNote } from "./kinds/note";
import { prepareImage, writePicture } from "./kinds/picture";
import { writePolygon } from "./kinds/polygon";
import { writeRedact } from "./kinds/redact";
import { writeShape } from "./kinds/shape";
import { writeStamp } from "./kinds/stamp";
import { writeTextEdit } from "./kinds/textEdit";
import { writeTextbox } from "./kinds/textbox";


export { DEFAULT_AUTHOR };

export interface WriteOptions {
  fonts?: FontSource;
  /** Locale of measurement labels. */
  locale?: string;
  now?: Date;
}

const emitters: { [K in AnnotationItem["kind"]]: Emitter<K> } = {
  highlight: writeHighlight,
  redact: writeRedact,
  note: writeNote,
  textbox: writeTextbox,
  stamp: writeStamp,
  signature: (w, item) => writePicture(w, item),
  image: (w, item) => writePicture(w, item),
  ink: writeInk,
  line: writeLine,
  shape: writeShape,
  polygon: writePolygon,
  measure: writeMeasure,
  attach: writeAttach,
  link: writeLink,
  textEdit: writeTextEdit,
};

const TEXT_KINDS = new Set<AnnotationItem["kind"]>(["textbox", "stamp", "measure", "textEdit"]);

/** Loads plain bytes with the object writer; an encryption complaint becomes ENCRYPTED. */
export async function loadForWriting(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    const doc = await PDFDocument.load(bytes, { updateMetadata: false });
    restoreIndirectLengths(doc.context, bytes);
    return doc;
  } catch (error) {
    if (error instanceof Error && /encrypt/i.test(error.message)) throw new Error("ENCRYPTED");
    throw error;
  }
}

function pictureOf(item: AnnotationItem): string | undefined {
  if (item.kind === "signature" || item.kind === "image") return item.dataUrl;
  if (item.kind === "stamp") return item.custom?.dataUrl;
  return undefined;
}

export async function writeAnnotationItems(
  bytes: Uint8Array,
  items: readonly AnnotationItem[],
  author: string,
  options: WriteOptions = {},
): Promise<Uint8Array> {
  const doc = await loadForWriting(bytes);
  const date = pdfDate(options.now ?? new Date());
  let fonts = {};
  if (items.some((i) => TEXT_KINDS.has(i.kind))) {
    const files = await (options.fonts ?? assetFonts)();
    doc.registerFontkit(fontkit);
    const features = { ccmp: false };
    const seed = `${doc.context.largestObjectNumber}:${date}:${items.map((i) => i.id).join(",")}`;
    fonts = {
      regular: await doc.embedFont(files.regular, { subset: true, features, customName: subsetFontName("NotoSans-Regular", seed) }),
      bold: await doc.embedFont(files.bold, { subset: true, features, customName: subsetFontName("NotoSans-Bold", seed) }),
    };
  }
  const w: Writer = { doc, date, author: author || DEFAULT_AUTHOR, locale: options.locale ?? "en-US", images: new Map(), ...fonts };
  for (const item of items) {
    const picture = pictureOf(item);
    if (picture) await prepareImage(w, picture);
  }
  for (const item of items) (emitters[item.kind] as Emitter<typeof item.kind>)(w, item as never);
  return saveCollected(doc);
}
