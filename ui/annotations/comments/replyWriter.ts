// Replies and review statuses as standard reply annotations (/IRT), which other readers show too.
import { PDFArray, PDFBool, PDFDict, PDFHexString, PDFName, PDFNumber, PDFRef, PDFString, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { dropUnreachable } from "../../document/pdf/saveCollected";
import { DEFAULT_AUTHOR } from "../writer/author";
import { escapeLiteral, pdfDate } from "../writer/format";
import type { ReviewState } from "./commentsTexts";

export type ReplyAction =
  | { readonly type: "reply"; readonly text: string }
  /** `contents` is the sentence other readers show for the change. */
  | { readonly type: "status"; readonly state: ReviewState; readonly contents: string };

export interface ReplyOptions {
  now?: Date;
  /** Six base-36 characters of the /NM; random by default. */
  random?: () => string;
}

/** The engine's annotation id: "12R" or "12R3". */
function refOf(id: string): PDFRef {
  const m = /^(\d+)R(\d*)$/.exec(id);
  if (!m) throw new Error("COMMENT_NOT_FOUND");
  return PDFRef.of(Number(m[1]), m[2] ? Number(m[2]) : 0);
}

function randomTag(): string {
  let out = "";
  for (let i = 0; i < 6; i++) out += Math.floor(Math.random() * 36).toString(36);
  return out;
}

/** Text strings, as the standard wants for /T, /Contents, /State and /StateModel. */
export function textString(text: string): PDFObject {
  // Plain ASCII stays readable in the file; anything else goes as UTF-16.
  return /^[\x20-\x7e]*$/.test(text) ? PDFString.of(escapeLiteral(text)) : PDFHexString.fromText(text);
}

/** Serialises with a classic cross-reference table, unreachable objects left out. */
export async function saveWithoutObjectStreams(doc: PDFDocument): Promise<Uint8Array> {
  await doc.flush();
  dropUnreachable(doc.context);
  return doc.save({ useObjectStreams: false });
}

/**
 * Attaches a reply or a status to an annotation of a page: the annotation with that engine id, or
 * "last", the page's last annotation (the one just written for an unsaved item).
 */
export async function addReplyBytes(
  bytes: Uint8Array,
  pageNumber: number,
  target: string,
  action: ReplyAction,
  author: string,
  options: ReplyOptions = {},
): Promise<Uint8Array> {
  const doc = await loadForWriting(bytes);
  if (pageNumber < 1 || pageNumber > doc.getPageCount()) throw new Error("COMMENT_NOT_FOUND");
  const page = doc.getPage(pageNumber - 1);
  const ctx = doc.context;
  let ref: PDFRef;
  if (target === "last") {
    const last = page.node.lookupMaybe(PDFName.of("Annots"), PDFArray)?.asArray().at(-1);
    if (!(last instanceof PDFRef)) throw new Error("COMMENT_NOT_FOUND");
    ref = last;
  } else {
    ref = refOf(target);
  }
  const annot = ctx.lookup(ref);
  if (!(annot instanceof PDFDict)) throw new Error("COMMENT_NOT_FOUND");

  const rect = annot.lookupMaybe(PDFName.of("Rect"), PDFArray)?.asArray().map((n) => (n instanceof PDFNumber ? n.asNumber() : 0));
  const [a, b, c, d] = rect && rect.length === 4 ? rect : [0, 0, 20, 20];
  const x = Math.min(a, c);
  const top = Math.max(b, d);
  const now = options.now ?? new Date();
  const date = PDFString.of(pdfDate(now));
  const name = author || DEFAULT_AUTHOR;
  const dict: Record<string, PDFObject> = {
    Type: PDFName.of("Annot"),
    Subtype: PDFName.of("Text"),
    Rect: ctx.obj([x, top - 20, x + 20, top]),
    IRT: ref,
    P: page.ref,
    T: textString(name),
    M: date,
    CreationDate: date,
    NM: PDFString.of(`nivra-${now.getTime().toString(36)}-${(options.random ?? randomTag)()}`),
    Name: PDFName.of("Comment"),
    Open: PDFBool.False,
  };
  if (action.type === "reply") {
    dict.RT = PDFName.of("R");
    dict.Contents = textString(action.text);
    dict.F = PDFNumber.of(28);
    const color = annot.get(PDFName.of("C"));
    if (color) dict.C = color;
  } else {
    dict.StateModel = textString("Review");
    dict.State = textString(action.state);
    dict.Contents = textString(action.contents);
    dict.F = PDFNumber.of(30);
  }
  page.node.addAnnot(ctx.register(ctx.obj(dict)));
  return saveWithoutObjectStreams(doc);
}
