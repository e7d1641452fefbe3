// Damaged PDFs made at test time: a small six-page file written by qpdf in its editable form,
// then hand-edited, truncated or with its cross-reference table garbled.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { corpusDir } from "./corpus";
import { runTool, scratchDir } from "./externalPdfTools";

export interface DamagedFixture {
  readonly name: string;
  readonly bytes: Uint8Array;
  /** Pages of the base file whose content the damage took away (0-based). */
  readonly lost: readonly number[];
}

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString("latin1");
const bytesOf = (text: string) => new Uint8Array(Buffer.from(text, "latin1"));

/** Six pages reading "Potato 0" to "Potato 5", objects uncompressed and one per line group. */
export function basePdf(dir: string): string {
  const out = join(dir, "base.pdf");
  const source = join(corpusDir, "qpdf-page-labels-and-outlines.pdf");
  const r = runTool("qpdf", ["--empty", "--qdf", "--object-streams=disable", "--pages", source, "1-6", "--", out]);
  if (r.status !== 0) throw new Error(`qpdf could not write the base file: ${r.stderr}`);
  return out;
}

/** qpdf's own repair of offsets after an edit, so only the intended damage remains. */
function fixOffsets(text: string): string {
  const r = spawnSync("fix-qdf", [], { input: Buffer.from(text, "latin1"), maxBuffer: 64 * 1024 * 1024 });
  if (r.error || r.status !== 0) throw new Error(`fix-qdf failed: ${r.error?.message ?? r.stderr.toString()}`);
  return r.stdout.toString("latin1");
}

function edit(text: string, from: RegExp, to: string | ((found: string) => string)): string {
  if (!from.test(text)) throw new Error(`the base file has no ${from}`);
  return typeof to === "string" ? text.replace(from, to) : text.replace(from, to);
}

/** Number of the first object whose dictionary says `/Type /<type>`. */
function objectOfType(text: string, type: string): number {
  const m = new RegExp(`(\\d+) 0 obj\\s*<<(?:(?!endobj)[\\s\\S])*?/Type /${type}\\b`).exec(text);
  if (!m) throw new Error(`no /Type /${type} object`);
  return Number(m[1]);
}

export function damagedFixtures(dir = scratchDir()): DamagedFixture[] {
  const base = latin1(new Uint8Array(readFileSync(basePdf(dir))));
  const pagesNum = objectOfType(base, "Pages");
  const fontNum = objectOfType(base, "Font");
  const kids = /\/Kids \[\s*((?:\d+ 0 R\s*)+)\]/.exec(base)![1].trim().split(/\s*R\s*/).filter(Boolean).map((k) => Number(k.split(" ")[0]));
  const withKids = (list: string) => edit(base, /\/Kids \[[^\]]*\]/, `/Kids [ ${list} ]`);
  const refs = (nums: number[]) => nums.map((n) => `${n} 0 R`).join(" ");
  const xrefAt = base.lastIndexOf("\nxref\n") + 1;
  const third = kids[2];
  const truncated = base.slice(0, Math.floor(base.length * 0.75));
  // Pages whose content stream the cut reached.
  const cut = [0, 1, 2, 3, 4, 5].filter((n) => !new RegExp(`\\(Potato ${n}\\) Tj\\s+ET\\s+endstream`).test(truncated));
  const fixtures: [string, string, number[]?][] = [
    ["recursive Kids", fixOffsets(withKids(refs([...kids, pagesNum])))],
    ["Kids naming objects that are not pages", fixOffsets(withKids(`${refs(kids.slice(0, 2))} ${fontNum} 0 R 42 ${refs(kids.slice(2))}`))],
    // Blanked out in place: the table still points at where the third page was.
    ["a missing page object", edit(base, new RegExp(`\\n${third} 0 obj[\\s\\S]*?endobj`), (gone) => "\n" + " ".repeat(gone.length - 1)), [2]],
    ["a /Count too large", fixOffsets(edit(base, /\/Count 6\b/, "/Count 60"))],
    ["a /Count too small", edit(base, /\/Count 6\b/, "/Count 2")],
    // Every offset points 7 bytes late; the objects are all still there.
    ["a broken xref", base.slice(0, xrefAt) + base.slice(xrefAt).replace(/^(\d{10}) (\d{5}) n/gm, (_, o, g) => `${String(Number(o) + 7).padStart(10, "0")} ${g} n`)],
    ["no xref or trailer", base.slice(0, xrefAt)],
    ["a truncated file", truncated, cut],
  ];
  return fixtures.map(([name, text, lost = []]) => ({ name, bytes: bytesOf(text), lost }));
}

/** A sound file whose tree no longer lists its third page, though the page object is still there. */
export function withUnlistedPage(dir = scratchDir()): Uint8Array {
  const base = latin1(new Uint8Array(readFileSync(basePdf(dir))));
  const kids = /\/Kids \[\s*((?:\d+ 0 R\s*)+)\]/.exec(base)![1].trim().split(/\s*R\s*/).filter(Boolean);
  const listed = kids.filter((_, i) => i !== 2).map((k) => `${k} R`).join(" ");
  return bytesOf(fixOffsets(edit(edit(base, /\/Kids \[[^\]]*\]/, `/Kids [ ${listed} ]`), /\/Count 6\b/, "/Count 5")));
}
