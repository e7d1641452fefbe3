// Pages to a ZIP of 300 dpi pictures, one page rendered at a time, for the memory and time
// comparison with pdftoppm in run.sh. Usage: node export.mjs <pages bundle> <ui dir> <document.pdf> <pages> <out.zip>
import { writeFileSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, ui, input, pages, out] = process.argv.slice(2);
const { exportPages } = await import(pathToFileURL(bundle).href);
const pdfjs = await import(pathToFileURL(join(ui, "node_modules/pdfjs-dist/legacy/build/pdf.mjs")).href);
const { createCanvas } = await import(pathToFileURL(join(ui, "node_modules/@napi-rs/canvas/index.js")).href);
if (!("withResolvers" in Promise)) {
  Promise.withResolvers = () => {
    let resolve, reject;
    const promise = new Promise((a, b) => ((resolve = a), (reject = b)));
    return { promise, resolve, reject };
  };
}
if (!("transferToFixedLength" in ArrayBuffer.prototype)) {
  Object.defineProperty(ArrayBuffer.prototype, "transferToFixedLength", { value() { return this.slice(0); } });
}

const surface = (width, height) => {
  const canvas = createCanvas(width, height);
  return {
    canvas,
    encode: async () => new Uint8Array(await canvas.encode("png")),
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
};
const task = pdfjs.getDocument({ data: new Uint8Array(readFileSync(input)), isOffscreenCanvasSupported: false, standardFontDataUrl: join(ui, "node_modules/pdfjs-dist/standard_fonts/") });
const doc = await task.promise;
const list = Array.from({ length: Number(pages) }, (_, i) => i + 1);
const result = await exportPages({ doc, docName: "bench.pdf", pages: list, format: "png", dpi: 300, surface });
writeFileSync(out, result.bytes);
await task.destroy();
