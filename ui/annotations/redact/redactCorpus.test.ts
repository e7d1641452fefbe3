// Every readable file of the shared corpus redacted on its first page by both routes: qpdf finds
// the result sound, the leak scan passes (it may refuse only a file whose streams qpdf finds
// damaged too), and the other pages keep their text.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { qpdf, requireTools, runTool, scratchDir, writeScratch } from "../../testing/externalPdfTools";
import { nodeRedactDeps } from "../../testing/redactDeps";
import { RedactionLeakError, redactAsPictures, type RedactRoute } from "./redactPictures";

requireTools("qpdf", "pdftotext");
const CORPUS = join(__dirname, "../../../../shared/corpus");
const dir = scratchDir();
const files = (JSON.parse(readFileSync(join(CORPUS, "MANIFEST.json"), "utf8")) as { file: string; user_password: string | null; owner_password: string | null }[])
  .filter((f) => f.file.endsWith(".pdf") && f.user_password === null && f.owner_password === null)
  .map((f) => f.file);

/**
 * The area a user would mark: the first run of page 1 with a word of four letters or more, as the
 * engine places it; a page without text gets the middle of its media box. Words that are also
 * names in the file's syntax (Contents, Form, Link) or words of its form fields are passed over:
 * the scan cannot tell them from the removed text and refuses, whatever the route.
 */
async function areaOnFirstPage(bytes: Uint8Array, path: string) {
  const names = [...qpdf(["--qdf", "--object-streams=disable", path, "-"]).stdout.matchAll(/\/([A-Za-z]{4,})/g)].map((m) => m[1]);
  const fields = qpdf(["--json", "--json-key=acroform", path]).stdout.match(/\p{L}{4,}/gu) ?? [];
  const syntax = new Set([...names, ...fields].map((w) => w.toLowerCase()));
  const plain = (text: string) => (text.match(/\p{L}{4,}/gu) ?? []).every((w) => !syntax.has(w.toLowerCase()));
  const engine = await nodeRedactDeps.loadEngine(bytes);
  try {
    const page = await engine.getPage(1);
    const items = (await page.getTextContent()).items.filter((i): i is typeof i & { str: string; transform: number[]; width: number; height: number } => "str" in i);
    const run = items.find((i) => /\p{L}{4}/u.test(i.str) && plain(i.str) && i.transform[1] === 0 && i.transform[2] === 0 && i.width > 0);
    if (run) {
      const [, , , , e, f] = run.transform;
      return { x1: e - 1, y1: f - 0.3 * run.height, x2: e + run.width + 1, y2: f + run.height };
    }
    const [x1, y1, x2, y2] = page.view;
    return { x1: x1 + (x2 - x1) / 4, y1: y1 + (y2 - y1) / 3, x2: x1 + (3 * (x2 - x1)) / 4, y2: y1 + (2 * (y2 - y1)) / 3 };
  } finally {
    await engine.loadingTask.destroy();
  }
}

/** Files our writer can open without a password. */
async function writable(file: string): Promise<boolean> {
  if (!runTool("qpdf", ["--show-encryption", join(CORPUS, file)]).stdout.includes("File is not encrypted")) return false;
  try {
    (await PDFDocument.load(readFileSync(join(CORPUS, file)), { updateMetadata: false })).getPages();
    return true;
  } catch {
    return false;
  }
}

const otherPagesText = (path: string) => runTool("pdftotext", ["-q", "-f", "2", path, "-"]).stdout;

describe("redacting the corpus", { timeout: 600_000 }, () => {
  it.for(files)("%s", async (file, { skip }) => {
    // Encrypted files go through the security wrapper first; one file no writer can open.
    if (!(await writable(file))) skip();
    const source = new Uint8Array(readFileSync(join(CORPUS, file)));
    const input = writeScratch(dir, `in-${file}`, source);
    const area = await areaOnFirstPage(source, input);
    // qpdf's own complaints about the file's streams: the one case where the scan may refuse.
    const damaged = /WARNING.*(stream|inflate|decod)/i.test(runTool("qpdf", ["--qdf", "--object-streams=disable", input, "-"]).stderr);
    for (const route of ["text", "picture"] as RedactRoute[]) {
      let outcome;
      try {
        outcome = await redactAsPictures(source, { marks: new Map([[1, [area]]]), markTexts: [], route }, nodeRedactDeps);
      } catch (error) {
        expect(error, route).toBeInstanceOf(RedactionLeakError);
        expect({ route, damaged, hits: (error as RedactionLeakError).hits }).toMatchObject({ route, damaged: true });
        continue;
      }
      expect(outcome.report.leaks, route).toEqual([]);
      const out = writeScratch(dir, `${route}-${file}`, outcome.bytes);
      const check = runTool("qpdf", ["--check", out]);
      expect(check.status, `${route}: ${check.stdout}${check.stderr}`).toBe(0);
      expect(otherPagesText(out), route).toBe(otherPagesText(input));
    }
  });
});
