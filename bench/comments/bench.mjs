// FDF export and import of 1,000 comments and flattening a 100-page filled form, each beside
// qpdf's own annotation flattening of the same file.
// Usage: node bench.mjs <bundle> <plain.pdf> <form.pdf> <work dir> <fonts dir>
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, plainPath, formPath, work, fontDir] = process.argv.slice(2);
const { writeAnnotationItems, exportFdf, importFdf, flattenBytes } = await import(pathToFileURL(bundle).href);
const REPS = Number(process.env.NIVRA_BENCH_REPS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fonts = async () => ({ regular: readFileSync(join(fontDir, "NotoSans-Regular.ttf")), bold: readFileSync(join(fontDir, "NotoSans-Bold.ttf")) });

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

// 1,000 comments over the pages of a plain document, written once, not timed.
const plain = new Uint8Array(readFileSync(plainPath));
const pages = JSON.parse(qpdf(["--json", "--json-key=pages", plainPath])).pages.length;
const items = Array.from({ length: 1000 }, (_, i) => ({
  id: `bench-${i}`,
  page: (i % pages) + 1,
  created: 0,
  ...(i % 2
    ? { kind: "note", color: "yellow", x: 40 + (i % 20) * 25, y: 60 + (i % 30) * 22, text: `Ghi chú số ${i}` }
    : { kind: "highlight", style: "highlight", color: "green", rects: [{ x1: 72, y1: 100 + (i % 30) * 20, x2: 300, y2: 112 + (i % 30) * 20 }], text: `mark ${i}` }),
}));
const commented = await writeAnnotationItems(plain, items, "Bench", { fonts });
const commentedPath = join(work, "commented.pdf");
writeFileSync(commentedPath, commented);

let fdf;
const exportMs = await time(async () => {
  fdf = await exportFdf(commented, "commented.pdf");
});
let imported;
const importMs = await time(async () => {
  imported = await importFdf(plain, fdf.bytes);
});
const flattenCommentsRef = await time(() => qpdf(["--flatten-annotations=all", commentedPath, join(work, "qpdf-commented.pdf")]));
if (fdf.count !== 1000 || imported.count !== 1000) throw new Error(`exported ${fdf.count}, imported ${imported.count}`);
const importedPath = join(work, "imported.pdf");
writeFileSync(importedPath, imported.bytes);
qpdf(["--check", importedPath]);

// The filled form.
const form = new Uint8Array(readFileSync(formPath));
let flat;
const flattenMs = await time(async () => {
  flat = await flattenBytes(form, { fonts });
});
const refMs = await time(() => qpdf(["--flatten-annotations=all", formPath, join(work, "qpdf-form.pdf")]));
const flatPath = join(work, "flat.pdf");
writeFileSync(flatPath, flat.bytes);
qpdf(["--check", flatPath]);
const formPages = JSON.parse(qpdf(["--json", "--json-key=pages", formPath])).pages.length;

console.log(`median of ${REPS}`);
console.log(`export 1000 comments to FDF: ours ${exportMs.toFixed(0)} ms (${(fdf.bytes.length / 1024).toFixed(0)} KB)`);
console.log(`import 1000 comments from FDF: ours ${importMs.toFixed(0)} ms`);
console.log(`  reference: qpdf --flatten-annotations=all on the commented file ${flattenCommentsRef.toFixed(0)} ms`);
console.log(`flatten a ${formPages}-page filled form (${flat.count} items): ours ${flattenMs.toFixed(0)} ms, qpdf --flatten-annotations=all ${refMs.toFixed(0)} ms, ratio ${(flattenMs / refMs).toFixed(2)}`);
