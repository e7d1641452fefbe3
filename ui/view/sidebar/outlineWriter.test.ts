import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { runTransformSecurely } from "../../document/documentSecurity";
import { useRealSecurity } from "../../testing/securityWrapper";
import { corpusDir } from "../../testing/corpus";
import { moveNode, readOutline, removeAt, updateAt, type BookmarkNode, type OutlineSource } from "./outline";
import { writeOutline } from "./outlineWriter";

await useRealSecurity();

const dir = mkdtempSync(join(tmpdir(), "nivra-outline-"));
let serial = 0;

function qpdf(args: string[]) {
  return spawnSync("qpdf", args, { encoding: "utf8", maxBuffer: 1 << 26 });
}

function saved(bytes: Uint8Array): string {
  const path = join(dir, `out-${serial++}.pdf`);
  writeFileSync(path, bytes);
  return path;
}

type Obj = Record<string, unknown>;

/** The file's objects by "n 0 R", as qpdf sees them. */
function objects(path: string, password?: string): Record<string, Obj> {
  const args = ["--json", "--json-key=qpdf", ...(password ? [`--password=${password}`] : []), path];
  const out = JSON.parse(qpdf(args).stdout) as { qpdf: [unknown, Record<string, { value?: Obj }>] };
  const all: Record<string, Obj> = {};
  for (const [key, entry] of Object.entries(out.qpdf[1])) {
    if (key.startsWith("obj:") && entry.value) all[key.slice(4)] = entry.value;
    if (key === "trailer" && entry.value) all.trailer = entry.value;
  }
  return all;
}

/** Walks the outline through qpdf's eyes, checking every link between items on the way. */
function outlineStructure(path: string, password?: string) {
  const objs = objects(path, password);
  const trailer = objs["trailer"] as Obj;
  const catalog = objs[trailer["/Root"] as string];
  const rootRef = catalog["/Outlines"] as string | undefined;
  if (!rootRef) return null;
  const walk = (parentRef: string): Obj[] => {
    const parent = objs[parentRef];
    const items: Obj[] = [];
    let ref = parent["/First"] as string | undefined;
    let prev: string | undefined;
    while (ref) {
      const item = objs[ref];
      expect(item["/Parent"]).toBe(parentRef);
      expect(item["/Prev"]).toBe(prev);
      items.push({ title: item["/Title"], count: item["/Count"], children: item["/First"] ? walk(ref) : undefined });
      prev = ref;
      ref = item["/Next"] as string | undefined;
    }
    expect(parent["/Last"]).toBe(prev);
    return items;
  };
  return { count: objs[rootRef]["/Count"], type: objs[rootRef]["/Type"], items: walk(rootRef) };
}

let pdfjs: typeof import("pdfjs-dist/legacy/build/pdf.mjs");
beforeAll(async () => {
  pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
});

async function engineOutline(bytes: Uint8Array, password?: string): Promise<BookmarkNode[]> {
  const doc = await pdfjs.getDocument({ data: bytes.slice(), password }).promise;
  try {
    return await readOutline(doc as unknown as OutlineSource);
  } finally {
    await doc.loadingTask.destroy();
  }
}

async function sixPages(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (let i = 0; i < 6; i++) doc.addPage(i === 3 ? [842, 595] : [612, 792]);
  return doc.save();
}

function withoutLeafOpen(nodes: readonly BookmarkNode[]): BookmarkNode[] {
  return nodes.map(({ open, children, ...rest }) =>
    children?.length ? { ...rest, open, children: withoutLeafOpen(children) } : rest,
  );
}

const leaf = (title: string, pageNumber: number): BookmarkNode => ({ title, pageNumber });

describe("writing the outline", () => {
  it("writes counts, links and targets that qpdf and the engine read back", async () => {
    const tree: BookmarkNode[] = [
      { title: "Chương 1 — “Mở đầu” (a\\b)", pageNumber: 1, bold: true, color: [1, 0, 0] },
      {
        title: "Closed",
        pageNumber: 2,
        open: false,
        children: [
          { ...leaf("Open three", 3), open: true, children: [leaf("x", 3), leaf("y", 4), leaf("z", 5)] },
          { title: "Web", url: "https://example.com/a?b=(c)" },
        ],
      },
      {
        title: "Open",
        pageNumber: 4,
        italic: true,
        fit: { type: "FitH", args: [500] },
        open: true,
        children: [{ title: "Missing page", pageNumber: 99 }],
      },
    ];
    const out = await writeOutline(await sixPages(), tree);
    const path = saved(out);
    expect(qpdf(["--check", path]).status).toBe(0);

    const c = (title: string) => `u:${title}`;
    expect(outlineStructure(path)).toEqual({
      type: "/Outlines",
      count: 4, // the three roots and the open item's child
      items: [
        { title: c("Chương 1 — “Mở đầu” (a\\b)"), count: undefined, children: undefined },
        {
          title: c("Closed"),
          count: -5,
          children: [
            { title: c("Open three"), count: 3, children: [1, 2, 3].map((_, i) => ({ title: c("xyz"[i]), count: undefined, children: undefined })) },
            { title: c("Web"), count: undefined, children: undefined },
          ],
        },
        { title: c("Open"), count: 1, children: [{ title: c("Missing page"), count: undefined, children: undefined }] },
      ],
    });

    // The engine reads back what was written; a default target is /XYZ at the top of the page.
    const xyz = (top: number) => ({ type: "XYZ", args: [null, top, null] });
    expect(await engineOutline(out)).toEqual([
      { title: tree[0].title, pageNumber: 1, fit: xyz(792), bold: true, color: [1, 0, 0] },
      {
        title: "Closed",
        pageNumber: 2,
        fit: xyz(792),
        open: false,
        children: [
          {
            title: "Open three",
            pageNumber: 3,
            fit: xyz(792),
            open: true,
            children: [
              { title: "x", pageNumber: 3, fit: xyz(792) },
              { title: "y", pageNumber: 4, fit: xyz(595) },
              { title: "z", pageNumber: 5, fit: xyz(792) },
            ],
          },
          { title: "Web", url: "https://example.com/a?b=(c)" },
        ],
      },
      { title: "Open", pageNumber: 4, fit: { type: "FitH", args: [500] }, italic: true, open: true, children: [{ title: "Missing page" }] },
    ]);
  });

  it("removes the outline for an empty list", async () => {
    const withOutline = await writeOutline(await sixPages(), [leaf("One", 1)]);
    const out = await writeOutline(withOutline, []);
    const path = saved(out);
    expect(qpdf(["--check", path]).status).toBe(0);
    expect(outlineStructure(path)).toBeNull();
    expect(await engineOutline(out)).toEqual([]);
  });

  it("round-trips edits of a real nested outline", async () => {
    const source = new Uint8Array(readFileSync(join(corpusDir, "pdfjs-nested_outline.pdf")));
    // Leaves may carry a /Count of 0 in the source; only parents get a /Count when written.
    const original = withoutLeafOpen(await engineOutline(source));
    expect(original.length).toBeGreaterThan(0);
    // Unchanged, the outline survives a rewrite as it was read.
    expect(await engineOutline(await writeOutline(source, original))).toEqual(original);

    let edited = updateAt(original, [0], { title: "Renamed" });
    edited = moveNode(edited, [edited.length - 1], [0], "inside")!.nodes;
    edited = removeAt(edited, [0, 0]);
    const out = await writeOutline(source, edited);
    expect(qpdf(["--check", saved(out)]).status).toBe(0);
    expect(await engineOutline(out)).toEqual(edited);
  });

  it("writes through the document's own encryption", async () => {
    const source = new Uint8Array(readFileSync(join(corpusDir, "qpdf-page-labels-and-outlines.pdf")));
    const encrypted = saved(source);
    const locked = join(dir, "locked.pdf");
    expect(qpdf(["--encrypt", "u", "o", "256", "--", encrypted, locked]).status).toBe(0);
    const bytes = new Uint8Array(readFileSync(locked));
    const tree = [leaf("Only", 2)];
    const out = await runTransformSecurely(bytes, "u", (plain) => writeOutline(plain, tree));
    const path = saved(out);
    expect(qpdf(["--check", "--password=u", path]).status).toBe(0);
    expect(qpdf(["--show-encryption", "--password=u", path]).stdout).toMatch(/R = 6/);
    expect(await engineOutline(out, "u")).toEqual([{ ...tree[0], fit: { type: "XYZ", args: [null, 792, null] } }]);
  });
});
