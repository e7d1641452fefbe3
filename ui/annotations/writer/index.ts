// Writing annotation items: plain PDF bytes + items + author → new PDF bytes.
import type { AnnotationItem } from "../../document/annotationItems";
import { DEFAULT_AUTHOR } from "./author";
import type { Emitter, Writer } from "./base";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { embedNotoSans } from "../../document/pdf/notoSans";
import { saveCollected } from "../../document/pdf/saveCollected";
import { loadForUpdate, saveAsUpdate } from "../../document/pdf/updateWriting";
import type { FontSource } from "../../document/pdf/notoSans";
import { pdfDate } from "./format";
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

export { DEFAULT_AUTHOR, loadForWriting };

export interface WriteOptions {
  fonts?: FontSource;
  /** Locale of measurement labels. */
  locale?: string;
  now?: Date;
  /** Append the annotations to the unchanged bytes instead of rewriting the file. */
  asUpdate?: boolean;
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
  const doc = options.asUpdate ? await loadForUpdate(bytes) : await loadForWriting(bytes);
  const date = pdfDate(options.now ?? new Date());
  let fonts = {};
  if (items.some((i) => TEXT_KINDS.has(i.kind))) {
    const seed = `${doc.context.largestObjectNumber}:${date}:${items.map((i) => i.id).join(",")}`;
    fonts = await embedNotoSans(doc, seed, options.fonts);
  }
  const w: Writer = { doc, date, author: author || DEFAULT_AUTHOR, locale: options.locale ?? "en-US", images: new Map(), ...fonts };
  for (const item of items) {
    const picture = pictureOf(item);
    if (picture) await prepareImage(w, picture);
  }
  for (const item of items) (emitters[item.kind] as Emitter<typeof item.kind>)(w, item as never);
  return options.asUpdate ? saveAsUpdate(doc) : saveCollected(doc);
}
