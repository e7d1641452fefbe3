// Writing the outline: plain PDF bytes and a bookmark tree in, new PDF bytes out.
import { PDFDict, PDFHexString, PDFName, PDFNull, PDFNumber, PDFRef, type PDFObject } from "@cantoo/pdf-lib";
import { loadForWriting } from "../../document/pdf/loadForWriting";
import { visibleDescendants, type BookmarkNode } from "./outline";


const hexOfBytes = (text: string) =>
  PDFHexString.of([...new TextEncoder().encode(text)].map((b) => b.toString(16).padStart(2, "0")).join(""));

// An outline edit leaves form fields exactly as they are.
const SAVE_OPTIONS = { updateFieldAppearances: false };

const number = (n: number) => PDFNumber.of(Math.round(n * 1000) / 1000);

export async function writeOutline(bytes: Uint8Array, nodes: readonly BookmarkNode[]): Promise<Uint8Array> {
  const doc = await loadForWriting(bytes);
  const ctx = doc.context;
  const outlinesKey = PDFName.of("Outlines");
  if (nodes.length === 0) {
    doc.catalog.delete(outlinesKey);
    return doc.save(SAVE_OPTIONS);
  }
  const pages = doc.getPages();

  const target = (node: BookmarkNode): [string, PDFObject] | null => {
    if (node.url !== undefined) {
      return ["A", ctx.obj({ S: "URI", URI: hexOfBytes(node.url) })];
    }
    const page = node.pageNumber !== undefined ? pages[node.pageNumber - 1] : undefined;
    if (!page) return null;
    const fit = node.fit ?? { type: "XYZ", args: [null, mediaTop(page.getMediaBox()), null] };
    const args = fit.args.map((a): PDFObject => (typeof a === "number" && Number.isFinite(a) ? number(a) : PDFNull));
    return ["Dest", ctx.obj([page.ref, PDFName.of(fit.type), ...args])];
  };

  /** Writes one sibling list under `parent`; yields the first and last item references. */
  const writeList = (list: readonly BookmarkNode[], parent: PDFRef): [PDFRef, PDFRef] => {
    const refs = list.map(() => ctx.nextRef());
    list.forEach((node, i) => {
      const dict = ctx.obj({}) as PDFDict;
      dict.set(PDFName.of("Title"), PDFHexString.fromText(node.title));
      dict.set(PDFName.of("Parent"), parent);
      if (i > 0) dict.set(PDFName.of("Prev"), refs[i - 1]);
      if (i < list.length - 1) dict.set(PDFName.of("Next"), refs[i + 1]);
      const link = target(node);
      if (link) dict.set(PDFName.of(link[0]), link[1]);
      const flags = (node.italic ? 1 : 0) + (node.bold ? 2 : 0);
      if (flags) dict.set(PDFName.of("F"), PDFNumber.of(flags));
      if (node.color) dict.set(PDFName.of("C"), ctx.obj(node.color.map(number)));
      if (node.children?.length) {
        const [first, last] = writeList(node.children, refs[i]);
        dict.set(PDFName.of("First"), first);
        dict.set(PDFName.of("Last"), last);
        const shown = visibleDescendants(node);
        dict.set(PDFName.of("Count"), PDFNumber.of(node.open ? shown : -shown));
      }
      ctx.assign(refs[i], dict);
    });
    return [refs[0], refs[refs.length - 1]];
  };

  const rootRef = ctx.nextRef();
  const [first, last] = writeList(nodes, rootRef);
  const root = ctx.obj({ Type: "Outlines" }) as PDFDict;
  root.set(PDFName.of("First"), first);
  root.set(PDFName.of("Last"), last);
  root.set(PDFName.of("Count"), PDFNumber.of(visibleDescendants({ title: "", open: true, children: nodes })));
  ctx.assign(rootRef, root);
  doc.catalog.set(outlinesKey, rootRef);
  return doc.save(SAVE_OPTIONS);
}

function mediaTop(box: { y: number; height: number }): number {
  return box.y + box.height;
}
