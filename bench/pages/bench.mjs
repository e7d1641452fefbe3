// Our page tools against qpdf on the same 1,000-page file in the same run.
// Usage: node bench.mjs <pages bundle> <document.pdf> <work dir> <fonts dir>
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, input, work, fontsDir] = process.argv.slice(2);
const { deletePages, extractPages, addHeaderFooter, PDFDocument, StandardFonts } = await import(pathToFileURL(bundle).href);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(fontsDir, "NotoSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(fontsDir, "NotoSans-Bold.ttf"))),
});

async function time(run) {
  const samples = [];
  for (let i = 0; i < REPS; i++) {
    const start = performance.now();
    await run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

function qpdf(args) {
  const r = spawnSync("qpdf", args, { encoding: "utf8", maxBuffer: 1 << 28 });
  if (r.status !== 0 && r.status !== 3) throw new Error(`qpdf ${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
}

const pagesOf = (path) => Number(/^Pages:\s+(\d+)$/m.exec(spawnSync("pdfinfo", [path], { encoding: "utf8" }).stdout)[1]);
const count = pagesOf(input);
const every = Array.from({ length: count }, (_, i) => i + 1);

// A ready-made PDF of page numbers for qpdf to overlay; made once, not timed.
const numbersPdf = join(work, "numbers.pdf");
{
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const source = await PDFDocument.load(readFileSync(input), { updateMetadata: false });
  for (const [i, page] of source.getPages().entries()) {
    const { width, height } = page.getSize();
    doc.addPage([width, height]).drawText(`Page ${i + 1} of ${count}`, { x: width / 2 - 30, y: 24, size: 10, font });
  }
  writeFileSync(numbersPdf, await doc.save());
}

const jobs = [
  {
    name: `delete ${count / 2} of ${count} pages, then save`,
    ours: async () => writeFileSync(join(work, "ours-delete.pdf"), await deletePages(readFileSync(input), every.filter((p) => p % 2 === 0))),
    reference: () => qpdf([input, "--pages", input, "1-z:odd", "--", join(work, "qpdf-delete.pdf")]),
    check: () => pagesOf(join(work, "ours-delete.pdf")) === count / 2,
  },
  {
    name: "extract 100 pages",
    ours: async () => writeFileSync(join(work, "ours-extract.pdf"), await extractPages(readFileSync(input), every.slice(0, 100))),
    reference: () => qpdf(["--empty", "--pages", input, "1-100", "--", join(work, "qpdf-extract.pdf")]),
    check: () => pagesOf(join(work, "ours-extract.pdf")) === 100,
  },
  {
    name: `number ${count} pages`,
    ours: async () =>
      writeFileSync(
        join(work, "ours-numbers.pdf"),
        await addHeaderFooter(
          readFileSync(input),
          { kind: "HeaderFooter", slots: { fc: "Page <<page>> of <<pages>>" }, fontSize: 10, color: [0, 0, 0], marginY: 24, marginX: 36, startNumber: 1, pages: every, fileName: "f", date: "d" },
          fonts,
        ),
      ),
    reference: () => qpdf([input, "--overlay", numbersPdf, "--", join(work, "qpdf-numbers.pdf")]),
    check: () => spawnSync("pdftotext", ["-f", String(count), "-l", String(count), join(work, "ours-numbers.pdf"), "-"], { encoding: "utf8" }).stdout.includes(`Page ${count} of ${count}`),
  },
];

console.log(`document: ${input} (${count} pages), median of ${REPS}`);
for (const job of jobs) {
  const oursMs = await time(job.ours);
  const qpdfMs = await time(job.reference);
  if (!job.check()) throw new Error(`${job.name}: wrong result`);
  for (const side of ["ours", "qpdf"]) {
    const file = join(work, `${side}-${job.name.startsWith("delete") ? "delete" : job.name.startsWith("extract") ? "extract" : "numbers"}.pdf`);
    if (spawnSync("qpdf", ["--check", file]).status !== 0) throw new Error(`${file} fails qpdf --check`);
  }
  console.log(`${job.name}: ours ${oursMs.toFixed(0)} ms, qpdf ${qpdfMs.toFixed(0)} ms, ratio ${(oursMs / qpdfMs).toFixed(2)}`);
}
