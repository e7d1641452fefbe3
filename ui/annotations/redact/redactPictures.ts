// Applying redaction: the marked pages are rendered at 200 dpi with the areas painted black, put
// back as pictures, and the new bytes are searched for the removed text before anyone may keep
// them. Plain bytes in, plain bytes out; the canvases and the engine come from the caller.
import type { EngineDocument } from "../../document/pdfEngine";
import { scanForLeaks, type LeakHit, type LeakReport } from "../../document/pdf/leakScan";
import { rewritePagesAsPictures, overlaps, viewBox, type AreaRect, type OutsideClearing, type PagePicture, type TextCuts } from "../../document/pdf/pagesAsPictures";
import { cutPageContent, filterDict, planTextCuts } from "../../document/pdf/contentCut";
import { decodeStreamData } from "../../document/pdf/pdfFilters";
import { PDFName, PDFRawStream, PDFStream as PDFStreamClass, type PDFContext, type PDFStream } from "@cantoo/pdf-lib";

export const REDACT_DPI = 200;
// Canvases larger than this fail in the webview; huge pages get a lower resolution.
const MAX_SIDE = 14000;

export function redactScale(widthPt: number, heightPt: number): number {
  return Math.min(REDACT_DPI / 72, MAX_SIDE / Math.max(widthPt, heightPt, 1));
}

export interface Surface {
  readonly canvas: unknown;
  encodeJpeg(quality: number): Promise<Uint8Array>;
  release(): void;
}

export interface RedactDeps {
  loadEngine(bytes: Uint8Array): Promise<EngineDocument>;
  surface(width: number, height: number): Surface;
  /** RGBA pixels of a JPEG, for checking the pictures left on the pages. */
  decodeJpeg(bytes: Uint8Array): Promise<{ width: number; height: number; data: Uint8ClampedArray | Uint8Array }>;
  /** The engine's print-intent annotation mode that includes form values. */
  annotationMode?: number;
}

/** "text" keeps each page's content less the areas where it can; "picture" renders every page. */
export type RedactRoute = "text" | "picture";

export interface RedactRequest {
  readonly marks: ReadonlyMap<number, readonly AreaRect[]>;
  readonly route?: RedactRoute;
  /** Texts the marks were made from (text marks), searched for besides what the engine finds. */
  readonly markTexts: readonly string[];
  readonly clearing?: OutsideClearing;
}

export interface RedactOutcome {
  readonly bytes: Uint8Array;
  readonly report: LeakReport;
  /** The route each redacted page took. */
  readonly routes: ReadonlyMap<number, RedactRoute>;
}

/** The scan found removed text where it must not be; `hits` says what and where. */
export class RedactionLeakError extends Error {
  constructor(readonly hits: readonly LeakHit[]) {
    super("REDACTION_LEAK");
  }
}

interface TextItemLike {
  readonly str: string;
  readonly transform: readonly number[];
  readonly width: number;
  readonly height: number;
}

export interface PageTextSplit {
  readonly inside: string[];
  readonly outside: string;
}

/**
 * Splits a page's text by the areas, character by character along each run (the engine gives
 * only the run's box, so characters are taken as equally wide).
 */
export function splitTextByAreas(items: readonly TextItemLike[], rects: readonly AreaRect[]): PageTextSplit {
  const inside: string[] = [];
  const outside: string[] = [];
  for (const item of items) {
    const chars = [...item.str];
    if (chars.length === 0) continue;
    const [a, b, , , e, f] = item.transform;
    const size = Math.hypot(a, b) || item.height || 1;
    const height = item.height || size;
    const ux = a / size;
    const uy = b / size;
    const step = item.width / chars.length;
    let run = "";
    let out = "";
    chars.forEach((ch, i) => {
      // Corners of the character's box along the run's direction.
      const x0 = e + ux * step * i;
      const y0 = f + uy * step * i;
      const xs = [x0, x0 + ux * step, x0 - uy * height, x0 + ux * step - uy * height];
      const ys = [y0, y0 + uy * step, y0 + ux * height, y0 + uy * step + ux * height];
      const box = { x1: Math.min(...xs), y1: Math.min(...ys) - 0.2 * height, x2: Math.max(...xs), y2: Math.max(...ys) };
      const centre = { x1: (box.x1 + box.x2) / 2 - 0.01, y1: (box.y1 + box.y2) / 2 - 0.01, x2: (box.x1 + box.x2) / 2 + 0.01, y2: (box.y1 + box.y2) / 2 + 0.01 };
      if (rects.some((r) => overlaps(r, centre))) {
        run += ch;
        out += " ";
      } else {
        if (run.trim()) inside.push(run.trim());
        run = "";
        out += ch;
      }
    });
    if (run.trim()) inside.push(run.trim());
    outside.push(out);
  }
  return { inside, outside: outside.join(" ") };
}

async function pageTexts(engine: EngineDocument, marks: ReadonlyMap<number, readonly AreaRect[]>): Promise<{ inside: string[]; outside: string }> {
  const inside: string[] = [];
  const outside: string[] = [];
  for (let p = 1; p <= engine.numPages; p++) {
    const page = await engine.getPage(p);
    try {
      const content = await page.getTextContent();
      const items = content.items.filter((i): i is TextItemLike & (typeof content.items)[number] => "str" in i);
      const split = splitTextByAreas(items, marks.get(p) ?? []);
      inside.push(...split.inside);
      outside.push(split.outside);
    } finally {
      page.cleanup();
    }
  }
  return { inside, outside: outside.join("\n") };
}

interface Rendered {
  readonly picture: PagePicture;
  readonly box: AreaRect;
}

async function renderPage(engine: EngineDocument, pageNumber: number, rects: readonly AreaRect[], deps: RedactDeps): Promise<Rendered> {
  const page = await engine.getPage(pageNumber);
  try {
    const [vx1, vy1, vx2, vy2] = page.view;
    const viewport = page.getViewport({ scale: redactScale(Math.abs(vx2 - vx1), Math.abs(vy2 - vy1)), rotation: 0 });
    const width = Math.ceil(viewport.width);
    const height = Math.ceil(viewport.height);
    const surface = deps.surface(width, height);
    try {
      const context = (surface.canvas as HTMLCanvasElement).getContext("2d")!;
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, width, height);
      await page.render({
        canvas: null,
        canvasContext: context,
        viewport,
        intent: "print",
        ...(deps.annotationMode !== undefined ? { annotationMode: deps.annotationMode } : {}),
      } as unknown as Parameters<typeof page.render>[0]).promise;
      context.fillStyle = "#000000";
      for (const r of rects) {
        const [ax, ay] = viewport.convertToViewportPoint(r.x1, r.y1);
        const [bx, by] = viewport.convertToViewportPoint(r.x2, r.y2);
        const left = Math.min(ax, bx) - 1;
        const top = Math.min(ay, by) - 1;
        context.fillRect(left, top, Math.abs(bx - ax) + 2, Math.abs(by - ay) + 2);
      }
      const jpeg = await surface.encodeJpeg(0.92);
      if (jpeg.length === 0) throw new Error("render failed");
      const [x1, y1, x2, y2] = page.view;
      return { picture: { page: pageNumber, jpeg, rects }, box: viewBox({ x1: Math.min(x1, x2), y1: Math.min(y1, y2), x2: Math.max(x1, x2), y2: Math.max(y1, y2) }, null) };
    } finally {
      surface.release();
    }
  } finally {
    page.cleanup();
  }
}

/** True when every area is dark in the picture of the page (JPEG noise allowed). */
export function areasAreDark(image: { width: number; height: number; data: ArrayLike<number> }, box: AreaRect, rects: readonly AreaRect[]): boolean {
  const sx = image.width / (box.x2 - box.x1);
  const sy = image.height / (box.y2 - box.y1);
  for (const r of rects) {
    const left = Math.max(0, Math.ceil((r.x1 - box.x1) * sx) + 1);
    const right = Math.min(image.width - 1, Math.floor((r.x2 - box.x1) * sx) - 1);
    const top = Math.max(0, Math.ceil((box.y2 - r.y2) * sy) + 1);
    const bottom = Math.min(image.height - 1, Math.floor((box.y2 - r.y1) * sy) - 1);
    for (let y = top; y <= bottom; y++) {
      for (let x = left; x <= right; x++) {
        const i = (y * image.width + x) * 4;
        if (image.data[i] + image.data[i + 1] + image.data[i + 2] > 3 * 64) return false;
      }
    }
  }
  return true;
}

const IMAGE_CODECS = new Set(["DCTDecode", "DCT", "JPXDecode", "CCITTFaxDecode", "CCF", "JBIG2Decode"]);

/** A short fingerprint of image data, as the leak scan hands it to the image check. */
export function imageKey(width: unknown, data: Uint8Array): string {
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  for (let i = 0; i < data.length; i++) {
    h1 = Math.imul(h1 ^ data[i], 0x01000193);
    h2 = Math.imul(h2 ^ data[i], 0x5bd1e995);
  }
  return `${String(width)}:${data.length}:${(h1 >>> 0).toString(16)}:${(h2 >>> 0).toString(16)}`;
}

function scanView(ctx: PDFContext, image: PDFStream): Uint8Array {
  if (!(image instanceof PDFRawStream)) return image.getContents();
  const filter = image.dict.lookup(PDFName.of("Filter"));
  const names = filter instanceof PDFName ? [filter.decodeText()] : (filter?.toString().match(/\/[^\s/\]]+/g) ?? []).map((x) => x.slice(1));
  if (names.some((f) => IMAGE_CODECS.has(f))) return image.contents;
  return decodeStreamData(filterDict(ctx, image.dict), image.contents);
}

/** Which pages keep their text, and why the others cannot; null means the page keeps its text. */
export async function planRoutes(plain: Uint8Array, marks: ReadonlyMap<number, readonly AreaRect[]>, deps: Pick<RedactDeps, "decodeJpeg">): Promise<Map<number, string | null>> {
  return planTextCuts(plain, marks, { decodeJpeg: deps.decodeJpeg });
}

/**
 * The whole apply: cut or render, rewrite, scan. A page that kept its text and still shows removed
 * text to the scan is done again as a picture; when the scan still finds a leak with every page a
 * picture, RedactionLeakError says what and where.
 */
export async function redactAsPictures(plain: Uint8Array, request: RedactRequest, deps: RedactDeps): Promise<RedactOutcome> {
  const plan = request.route === "text" ? await planRoutes(plain, request.marks, deps) : null;
  let textPages = new Map([...request.marks].filter(([page]) => plan?.get(page) === null));
  const rendered = new Map<number, Rendered>();
  const renderMissing = async (engine: EngineDocument) => {
    for (const [page, rects] of [...request.marks].sort((a, b) => a[0] - b[0])) {
      if (!textPages.has(page) && !rendered.has(page)) rendered.set(page, await renderPage(engine, page, rects, deps));
    }
  };
  let texts: { inside: string[]; outside: string };
  const engine = await deps.loadEngine(plain);
  try {
    texts = await pageTexts(engine, request.marks);
    await renderMissing(engine);
  } finally {
    await engine.loadingTask.destroy().catch(() => undefined);
  }
  for (;;) {
    const { bytes, report } = await rewriteAndScan(plain, request, textPages, [...rendered.values()], texts, deps);
    if (report.leaks.length === 0) {
      const routes = new Map<number, RedactRoute>([...request.marks.keys()].map((p) => [p, textPages.has(p) ? "text" : "picture"]));
      return { bytes, report, routes };
    }
    if (textPages.size === 0) throw new RedactionLeakError(report.leaks);
    const onTextPages = new Set(report.leaks.flatMap((h) => (h.place.kind === "page" && textPages.has(h.place.page) ? [h.place.page] : [])));
    textPages = onTextPages.size > 0 ? new Map([...textPages].filter(([p]) => !onTextPages.has(p))) : new Map();
    const again = await deps.loadEngine(plain);
    try {
      await renderMissing(again);
    } finally {
      await again.loadingTask.destroy().catch(() => undefined);
    }
  }
}

async function rewriteAndScan(
  plain: Uint8Array,
  request: RedactRequest,
  textPages: ReadonlyMap<number, readonly AreaRect[]>,
  rendered: readonly Rendered[],
  texts: { inside: string[]; outside: string },
  deps: RedactDeps,
): Promise<{ bytes: Uint8Array; report: LeakReport }> {
  // The pictures a cut page keeps: filled ones, and those that lie outside every area.
  const vetted = new Map<number, Set<string>>();
  const cuts: TextCuts = {
    pages: textPages,
    cut: async (ctx, page, rects) => {
      const result = await cutPageContent(ctx, page, rects, { decodeJpeg: deps.decodeJpeg });
      const number = [...textPages.keys()].find((p) => textPages.get(p) === rects)!;
      const keys = new Set<string>();
      const masks = result.images.flatMap((image) => ["SMask", "Mask"].map((key) => image.dict.lookup(PDFName.of(key))).filter((m): m is PDFStream => m instanceof PDFStreamClass));
      for (const image of [...result.images, ...masks]) keys.add(imageKey(image.dict.lookup(PDFName.of("Width"))?.toString(), scanView(ctx, image)));
      vetted.set(number, keys);
    },
  };
  const bytes = await rewritePagesAsPictures(
    plain,
    rendered.map((r) => r.picture),
    request.clearing,
    cuts,
  );
  const boxes = new Map(rendered.map((r) => [r.picture.page, r]));
  const report = await scanForLeaks({
    bytes,
    pages: [...request.marks.keys()].sort((a, b) => a - b),
    redacted: [...texts.inside, ...request.markTexts],
    unredacted: texts.outside,
    checkImage: async (page, dict, data) => {
      const keys = vetted.get(page);
      if (keys) return keys.has(imageKey(String(dict.get("Width")), data));
      const r = boxes.get(page);
      if (!r) return false;
      const image = await deps.decodeJpeg(data);
      const w = r.box.x2 - r.box.x1;
      const expected = Math.ceil(w * redactScale(w, r.box.y2 - r.box.y1));
      return Math.abs(image.width - expected) <= 1 && dict.get("Width") === image.width && areasAreDark(image, r.box, r.picture.rects);
    },
  });
  return { bytes, report };
}
