import { join } from "node:path";
import { loadImage } from "@napi-rs/canvas";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { corpusDir } from "../testing/corpus";
import { hasTool, loadEngine, nodeSurface, operatorPdf, pdfText, run } from "../testing/convertFixtures";
import {
  checkAbort,
  extractAllText,
  extractTablesToCsv,
  MAX_SURFACE_AREA,
  MAX_SURFACE_SIDE,
  renderPageToImageBlob,
  surfaceScale,
  tableRows,
  textFileBlob,
  useSurfaceFactory,
} from "./pdfRenderService";

beforeAll(() => useSurfaceFactory(nodeSurface));

async function pixels(blob: Blob) {
  const image = await loadImage(Buffer.from(await blob.arrayBuffer()));
  const { createCanvas } = await import("@napi-rs/canvas");
  const canvas = createCanvas(image.width, image.height);
  const g = canvas.getContext("2d");
  g.drawImage(image, 0, 0);
  return { width: image.width, height: image.height, at: (x: number, y: number) => [...g.getImageData(x, y, 1, 1).data] };
}

describe("page pictures", () => {
  it.each([
    ["A4 at 2", 595, 842, 2, 2],
    ["letter at 1.8", 612, 792, 1.8, 1.8],
    ["200-inch square at 1.8", 14400, 14400, 1.8, Math.sqrt(MAX_SURFACE_AREA) / 14400],
    ["200 × 2 inch strip at 2", 14400, 144, 2, MAX_SURFACE_SIDE / 14400],
  ])("%s draws at a scale the surface can hold", (_name, w, h, asked, expected) => {
    const scale = surfaceScale(w, h, asked);
    expect(scale).toBeCloseTo(expected, 6);
    expect(Math.max(w, h) * scale).toBeLessThanOrEqual(MAX_SURFACE_SIDE);
    expect(w * h * scale * scale).toBeLessThanOrEqual(MAX_SURFACE_AREA + 1);
  });

  it("draws a 200-inch page capped and not blank, a transparent page white as JPEG and clear as PNG, rotated pages turned", async () => {
    const bytes = await operatorPdf([
      { size: [14400, 14400], content: "0 0 1 rg 7000 7000 400 400 re f" },
      { size: [200, 100], content: "" },
      { size: [300, 100], content: "0 0 0 rg 0 0 50 100 re f", rotate: 90 },
    ]);
    const doc = await loadEngine(bytes);
    const big = await pixels(await renderPageToImageBlob(doc, 1, "jpeg", 1.8));
    expect(big.width).toBeLessThanOrEqual(MAX_SURFACE_SIDE);
    expect(big.width * big.height).toBeLessThanOrEqual(MAX_SURFACE_AREA);
    const [r, g, b] = big.at(Math.floor(big.width * (7200 / 14400)), Math.floor(big.height * (7200 / 14400)));
    expect([r < 60, g < 60, b > 190]).toEqual([true, true, true]);

    const jpeg = await renderPageToImageBlob(doc, 2, "jpeg", 1);
    expect(jpeg.type).toBe("image/jpeg");
    expect((await pixels(jpeg)).at(10, 10).slice(0, 3).every((v) => v > 250)).toBe(true);
    const png = await renderPageToImageBlob(doc, 2, "png", 1);
    expect(png.type).toBe("image/png");
    expect((await pixels(png)).at(10, 10)[3]).toBe(0);

    const turned = await pixels(await renderPageToImageBlob(doc, 3, "png", 1));
    expect([turned.width, turned.height]).toEqual([100, 300]);
    await doc.loadingTask.destroy();
  });
});

describe("cancelling", () => {
  const reason = new Error("closed");
  it.each([
    ["a running signal", new AbortController().signal, null],
    ["an aborted signal without an error", AbortSignal.abort("x"), "AbortError:Task cancelled."],
    ["an aborted signal whose reason is an error", AbortSignal.abort(reason), "Error:closed"],
  ])("the abort check on %s", (_name, signal, expected) => {
    let thrown: Error | null = null;
    try {
      checkAbort(signal);
    } catch (error) {
      thrown = error as Error;
    }
    expect(thrown ? `${thrown.name}:${thrown.message}` : null).toBe(expected);
  });

  it("a cancel during a render ends it with the abort error, even though the engine reports its own", async () => {
    const doc = await loadEngine(await operatorPdf([{ size: [2000, 2000], content: "0 0 1 rg 0 0 2000 2000 re f" }]));
    const controller = new AbortController();
    const render = renderPageToImageBlob(doc, 1, "png", 2, controller.signal);
    controller.abort();
    await expect(render).rejects.toMatchObject({ name: "AbortError" });
    await expect(extractAllText(doc, undefined, controller.signal)).rejects.toMatchObject({ name: "AbortError" });
    await doc.loadingTask.destroy();
  });
});

describe("text export", () => {
  it("writes a byte-order mark, page markers and CR LF line ends, one text line per line of the page", async () => {
    const doc = await loadEngine(
      await operatorPdf([
        { size: [300, 300], content: `BT /F1 12 Tf 20 250 Td ${pdfText("First line")} Tj 0 -20 Td ${pdfText("Second line")} Tj ET` },
        { size: [300, 300], content: `BT /F1 12 Tf 20 250 Td ${pdfText("Other page")} Tj ET` },
      ]),
    );
    const seen: number[] = [];
    const { text, emptyPages } = await extractAllText(doc, (n) => seen.push(n));
    const bytes = new Uint8Array(await textFileBlob(text).arrayBuffer());
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes.slice(3))).toBe(
      "--- PAGE 1 ---\r\n\r\nFirst line\r\nSecond line\r\n\r\n--- PAGE 2 ---\r\n\r\nOther page",
    );
    expect(textFileBlob(text).type).toBe("text/plain;charset=utf-8");
    expect([seen, emptyPages]).toEqual([[1, 2], 0]);
    await doc.loadingTask.destroy();
  });

  it.skipIf(!hasTool("pdftotext", ["-v"]))("gives tracemonkey about as many lines as pdftotext finds", async () => {
    const path = join(corpusDir, "pdfjs-tracemonkey.pdf");
    const doc = await loadEngine(new Uint8Array(readFileSync(path)));
    const { text } = await extractAllText(doc);
    await doc.loadingTask.destroy();
    const nonBlank = (s: string) => s.split(/\r?\n/).filter((l) => l.trim() && !/^--- PAGE \d+ ---$/.test(l)).length;
    const theirs = nonBlank(run("pdftotext", ["-q", path, "-"]));
    const ours = nonBlank(text);
    expect(Math.abs(ours - theirs) / theirs).toBeLessThan(0.15);
  });
});

describe("table text", () => {
  const item = (str: string, x: number, y: number) => ({ str, transform: [1, 0, 0, 1, x, y] });
  it.each([
    ["baselines 4 apart share a row", [item("a", 10, 100), item("b", 50, 104)], [["a", "b"]]],
    ["5 apart start a new row", [item("a", 10, 100), item("b", 50, 105)], [["b"], ["a"]]],
    ["a row key never moves", [item("a", 10, 100), item("b", 10, 96), item("c", 30, 92), item("d", 60, 97)], [["a", "b", "d"], ["c"]]],
    ["blank items are left out, cells trimmed", [item("  ", 10, 100), item(" x ", 20, 100)], [["x"]]],
  ])("%s", (_name, items, rows) => {
    expect(tableRows(items)).toEqual(rows);
  });

  it("quotes cells, doubling inner quotes, and gives an empty page only its title", async () => {
    const doc = await loadEngine(
      await operatorPdf([
        { size: [300, 300], content: `BT /F1 12 Tf 20 250 Td ${pdfText('Say "hi", then')} Tj 150 0 Td ${pdfText("12")} Tj ET` },
        { size: [300, 300], content: "" },
      ]),
    );
    const { csv, emptyPages } = await extractTablesToCsv(doc);
    expect(csv).toBe('--- TABLE PAGE 1 ---\n"Say ""hi"", then","12"\n\n--- TABLE PAGE 2 ---');
    expect(emptyPages).toBe(1);
    await doc.loadingTask.destroy();
  });
});
