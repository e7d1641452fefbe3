import { describe, expect, it } from "vitest";
import { getTools, resetAnnotationsForTests, type ToolState } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { layerBoxToPdf, pdfRectToLayer, toLayer, toPdf, type PageGeometry } from "./geometry";
import { cloudPath, fileSizeText } from "./drawing";
import { mergeIntoLineBoxes } from "./lineBoxes";
import { movedBy, resizedBy } from "./moveResize";
import { finishPointList, placeByClick, placeByDrag, type PlaceContext } from "./placement";

/** A page viewport's transform as the PDF engine builds it: flip y, rotate, scale, move the box to 0,0. */
function geometry(viewBox: number[], zoom: number, rotation: number): PageGeometry {
  const s = zoom * (4 / 3);
  const [x0, y0, x1, y1] = viewBox;
  const [cx, cy] = [(x0 + x1) / 2, (y0 + y1) / 2];
  const [a, b, c, d] = ({ 0: [1, 0, 0, -1], 90: [0, 1, 1, 0], 180: [-1, 0, 0, 1], 270: [0, -1, -1, 0] } as Record<number, number[]>)[rotation];
  const turned = rotation % 180 !== 0;
  const width = (turned ? y1 - y0 : x1 - x0) * s;
  const height = (turned ? x1 - x0 : y1 - y0) * s;
  const e = width / 2 - s * (a * cx + c * cy);
  const f = height / 2 - s * (b * cx + d * cy);
  return { transform: [a * s, b * s, c * s, d * s, e, f], s, width, height };
}

function context(patch: Partial<ToolState> = {}, g = geometry([0, 0, 612, 792], 1, 0)): PlaceContext {
  resetAnnotationsForTests();
  return { docId: "d", page: 3, geometry: g, tools: { ...getTools(), ...patch }, stampLabel: (k) => `label:${k}`, now: 1 };
}

describe("page geometry", () => {
  it.each([
    [[0, 0, 612, 792], 0],
    [[0, 0, 612, 792], 90],
    [[50, 100, 400, 500], 180],
    [[-30, 20, 300, 440], 270],
  ])("layer ↔ PDF round trip for box %j rotated %i", (viewBox, rotation) => {
    const g = geometry(viewBox, 1.5, rotation);
    const p = { x: 123.4, y: 234.5 };
    const back = toPdf(g, toLayer(g, p));
    expect(back.x).toBeCloseTo(p.x, 6);
    expect(back.y).toBeCloseTo(p.y, 6);
    // The box's corner at the top left of the screen is on the layer's origin.
    const corners = [toLayer(g, { x: viewBox[0], y: viewBox[1] }), toLayer(g, { x: viewBox[2], y: viewBox[3] })];
    expect(Math.min(...corners.map((c) => c.x))).toBeCloseTo(0, 6);
    expect(Math.min(...corners.map((c) => c.y))).toBeCloseTo(0, 6);
    const r = layerBoxToPdf(g, 10, 20, 30, 40);
    const box = pdfRectToLayer(g, r);
    expect([box.left, box.top, box.width, box.height].map((v) => +v.toFixed(6))).toEqual([10, 20, 30, 40]);
  });

  it("a crop box that does not start at 0,0 maps the top-left click to its own corner", () => {
    const g = geometry([50, 100, 400, 500], 1, 0);
    const p = toPdf(g, { x: 0, y: 0 });
    expect(p.x).toBeCloseTo(50);
    expect(p.y).toBeCloseTo(500);
  });
});

describe("selection rectangles into line boxes", () => {
  it("drops specks, groups by line and joins close neighbours", () => {
    const boxes = mergeIntoLineBoxes([
      { left: 45, top: 10, width: 20, height: 10 },
      { left: 10, top: 11, width: 30, height: 10 }, // same line, gap 5 < 0.8·10
      { left: 200, top: 10, width: 20, height: 10 }, // far gap: its own box
      { left: 10, top: 30, width: 40, height: 10 }, // next line
      { left: 5, top: 5, width: 0.4, height: 9 }, // too thin
    ]);
    expect(boxes).toEqual([
      { left: 10, top: 10, width: 55, height: 11 },
      { left: 200, top: 10, width: 20, height: 10 },
      { left: 10, top: 30, width: 40, height: 10 },
    ]);
  });
});

describe("drag thresholds", () => {
  const drag = (mode: string, patch: Partial<ToolState>, dx: number, dy: number) =>
    placeByDrag(mode, context(patch), [{ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy }]);
  it.each([
    ["shape", { shape: "rect" as const }, 3.9, 50, false],
    ["shape", { shape: "rect" as const }, 4, 4, true],
    ["shape", { shape: "ellipse" as const }, 50, 3, false],
    ["shape", { shape: "line" as const }, 5.9, 0, false],
    ["shape", { shape: "arrow" as const }, 6, 0, true],
    ["measure", {}, 4, 4, false],
    ["measure", {}, 6, 0, true],
    ["redact", { redactMode: "area" as const }, 4, 3, false],
    ["redact", { redactMode: "area" as const }, 4, 4, true],
    ["ink", {}, 1, 0, true],
  ])("%s %j dragged %d×%d makes an item: %s", (mode, patch, dx, dy, made) => {
    expect(!!drag(mode, patch, dx, dy).item).toBe(made);
  });

  it("a link box needs 6 pixels both ways and becomes a pending link", () => {
    expect(drag("link", {}, 6, 5).tools).toBeUndefined();
    expect(drag("link", {}, 6, 6).tools?.pendingLink).toMatchObject({ docId: "d", page: 3 });
  });

  it("a callout made by a click puts its box 40·s right of and 60·s above the click", () => {
    const ctx = context({}, geometry([0, 0, 612, 792], 1.5, 0));
    const s = ctx.geometry.s;
    const { item, edit } = placeByDrag("callout", ctx, [{ x: 100, y: 300 }]);
    expect(edit).toBe(true);
    if (item?.kind !== "textbox") throw new Error("no text box");
    const box = pdfRectToLayer(ctx.geometry, item.rect);
    expect(box.left).toBeCloseTo(100 + 40 * s);
    expect(box.top).toBeCloseTo(300 - 60 * s - 8.8 * s);
    expect(box.width).toBeCloseTo(180);
    expect(item.callout?.x).toBeCloseTo(100 / s);
    expect(item.size).toBe(11);
  });
});

describe("point lists", () => {
  const points = [{ x: 10, y: 10 }, { x: 100, y: 10 }, { x: 101, y: 11 }];
  it.each([
    ["measure", { measureMode: "perimeter" as const }, true],
    ["measure", { measureMode: "area" as const }, false],
    ["polygon", {}, false],
  ])("%s %j with two kept points → item %s", (mode, patch, made) => {
    // The third click is a double-click's repeat and is dropped.
    expect(!!finishPointList(mode, context(patch), points).item).toBe(made);
  });
});

describe("click placement", () => {
  it("places one-shot pictures centred and clears what was pending", () => {
    const ctx = context({ pendingImage: { dataUrl: "data:image/png;base64,", aspect: 0.5 } });
    const placed = placeByClick("image", ctx, { x: 300, y: 300 });
    expect(placed.tools).toEqual({ pendingImage: null });
    if (placed.item?.kind !== "image") throw new Error("no image");
    const box = pdfRectToLayer(ctx.geometry, placed.item.rect);
    expect([box.left, box.top, box.width, box.height].map(Math.round)).toEqual([235, 170, 130, 260]);
  });

  it("puts an attachment's 18-point box with its top-left on the click", () => {
    const ctx = context({ pendingAttach: { name: "a.txt", mime: "text/plain", data: new Uint8Array([1]) } });
    const placed = placeByClick("attach", ctx, { x: 40, y: 40 });
    if (placed.item?.kind !== "attach") throw new Error("no attachment");
    const p = toPdf(ctx.geometry, { x: 40, y: 40 });
    expect(placed.item.rect).toEqual({ x1: p.x, y1: p.y - 18, x2: p.x + 18, y2: p.y });
  });
});

describe("moving and resizing", () => {
  it("moves by the pointer delta on a rotated page and keeps a picture's shape when resized", () => {
    const g = geometry([0, 0, 612, 792], 1, 90);
    const image: AnnotationItem = { id: "i", page: 1, created: 0, kind: "image", dataUrl: "", rect: layerBoxToPdf(g, 100, 100, 200, 100) };
    const moved = { ...image, ...movedBy(image, g, 30, -20) } as AnnotationItem & { rect: never };
    const box = pdfRectToLayer(g, (moved as { rect: Parameters<typeof pdfRectToLayer>[1] }).rect);
    expect([box.left, box.top].map((v) => +v.toFixed(6))).toEqual([130, 80]);
    const resized = resizedBy(image, g, 100, 0) as { rect: Parameters<typeof pdfRectToLayer>[1] };
    const after = pdfRectToLayer(g, resized.rect);
    expect([after.width, after.height].map((v) => +v.toFixed(6))).toEqual([300, 150]);
  });

  it("never shrinks a box below 20 × 14 pixels", () => {
    const g = geometry([0, 0, 612, 792], 1, 0);
    const shape: AnnotationItem = { id: "s", page: 1, created: 0, kind: "shape", shape: "rect", rect: layerBoxToPdf(g, 0, 0, 50, 50), color: "red", width: 2 };
    const resized = resizedBy(shape, g, -100, -100) as { rect: Parameters<typeof pdfRectToLayer>[1] };
    const box = pdfRectToLayer(g, resized.rect);
    expect([box.width, box.height].map((v) => +v.toFixed(6))).toEqual([20, 14]);
  });
});

describe("screen drawing helpers", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });

  it("bulges a cloud's arcs outwards whichever way the corners were clicked", () => {
    const square = [{ x: 0, y: 0 }, { x: 120, y: 0 }, { x: 120, y: 120 }, { x: 0, y: 120 }];
    for (const corners of [square, [...square].reverse()]) {
      const controls = [...cloudPath(corners, 6).matchAll(/C(-?[\d.]+) (-?[\d.]+)/g)].map((m) => ({ x: +m[1], y: +m[2] }));
      expect(controls.length).toBe(40);
      // Every first control point lies outside the square.
      expect(controls.every((c) => c.x < 0 || c.x > 120 || c.y < 0 || c.y > 120)).toBe(true);
    }
  });
});
