// One timed export of the conversion benchmark, chosen by BENCH_JOB ("word" or "pptx"), of the
// file BENCH_PDF into BENCH_OUT. Run by bench/convert/run.sh under /usr/bin/time for peak memory.
import { readFileSync, writeFileSync } from "node:fs";
import { it } from "vitest";
import { loadEngine, nodeSurface } from "../../ui/testing/convertFixtures";
import { useSurfaceFactory } from "../../ui/convert/pdfRenderService";
import { convertPdfToPptx } from "../../ui/convert/powerpointExportService";
import { convertPdfToWordStructuredDocx } from "../../ui/convert/wordExportService";

it(`converts ${process.env.BENCH_JOB}`, async () => {
  useSurfaceFactory(nodeSurface);
  const doc = await loadEngine(new Uint8Array(readFileSync(process.env.BENCH_PDF!)));
  const start = performance.now();
  const blob =
    process.env.BENCH_JOB === "pptx" ? await convertPdfToPptx(doc) : (await convertPdfToWordStructuredDocx(doc)).blob;
  const seconds = (performance.now() - start) / 1000;
  writeFileSync(process.env.BENCH_OUT!, new Uint8Array(await blob.arrayBuffer()));
  console.log(`BENCH ${process.env.BENCH_JOB} ${seconds.toFixed(2)} s, ${doc.numPages} pages, ${(blob.size / 1048576).toFixed(1)} MB`);
  await doc.loadingTask.destroy();
});
