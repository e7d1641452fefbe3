// The dialog's preview: one page of the document with the mark drawn over it in the geometry the
// PDF output uses.
import { useEffect, useRef, useState } from "react";
import type { EngineDocument } from "../../document/pdfEngine";
import { useTextTable } from "../../i18n";
import { fillCodes, batesNumber, SLOTS } from "./markOps";
import { formPages, headerFooterOptions, type MarksForm } from "./marksForm";
import { marksTexts } from "./marksTexts";

const BOX_W = 300;
const BOX_H = 380;
const FAMILY = "NivraMarkNoto";

let fontsLoading: Promise<unknown> | null = null;

function loadFonts(): Promise<unknown> {
  fontsLoading ??= Promise.all([
    new FontFace(FAMILY, "url(/fonts/NotoSans-Regular.ttf)", { weight: "400" }).load(),
    new FontFace(FAMILY, "url(/fonts/NotoSans-Bold.ttf)", { weight: "700" }).load(),
  ]).then(
    (faces) => faces.forEach((face) => document.fonts.add(face)),
    () => undefined,
  );
  return fontsLoading;
}

interface Drawing {
  readonly form: MarksForm;
  readonly pageNumber: number;
  readonly pageCount: number;
  readonly fileName: string;
  readonly date: string;
  readonly picture: ImageBitmap | null;
}

/** Draws the mark in upright page points; `s` maps points to canvas pixels. */
function drawMark(g: CanvasRenderingContext2D, vw: number, vh: number, s: number, d: Drawing): void {
  const { form } = d;
  const pages = formPages(form, d.pageCount);
  const index = pages ? pages.indexOf(d.pageNumber) : -1;
  if (index < 0) return;
  g.save();
  if (form.mode === "watermark") {
    const theta = (form.rotation * Math.PI) / 180;
    let w: number;
    let h: number;
    g.font = `${form.bold ? 700 : 400} ${form.wmFontSize}px ${FAMILY}`;
    if (form.source === "image") {
      if (!form.image || !d.picture) return g.restore();
      w = vw * (form.imagePercent / 100);
      h = (w * form.image.height) / form.image.width;
    } else {
      w = g.measureText(form.text).width;
      h = 0.72 * form.wmFontSize;
    }
    const bw = Math.abs(w * Math.cos(theta)) + Math.abs(h * Math.sin(theta));
    const bh = Math.abs(w * Math.sin(theta)) + Math.abs(h * Math.cos(theta));
    const [row, col] = form.position;
    const cx = col === "l" ? 36 + bw / 2 : col === "r" ? vw - 36 - bw / 2 : vw / 2;
    const cy = row === "t" ? vh - 36 - bh / 2 : row === "b" ? 36 + bh / 2 : vh / 2;
    g.globalAlpha = form.opacityPercent / 100;
    if (form.behind) g.globalCompositeOperation = "multiply";
    g.setTransform(s, 0, 0, s, cx * s, (vh - cy) * s);
    g.rotate(-theta);
    if (form.source === "image" && d.picture) g.drawImage(d.picture, -w / 2, -h / 2, w, h);
    else {
      g.fillStyle = form.wmColor;
      g.fillText(form.text, -w / 2, h / 2);
    }
  } else {
    const options = headerFooterOptions(form, pages!, d.fileName, d.date);
    const size = options.fontSize;
    g.font = `400 ${size}px ${FAMILY}`;
    g.fillStyle = form.color;
    g.setTransform(s, 0, 0, s, 0, 0);
    const values = {
      page: options.startNumber + index,
      pages: options.startNumber + pages!.length - 1,
      date: d.date,
      file: d.fileName,
      bates: options.bates ? batesNumber(options.bates, index) : "",
    };
    for (const slot of SLOTS) {
      const raw = options.slots[slot] ?? "";
      if (raw.trim() === "") continue;
      const text = fillCodes(raw, values);
      const l = g.measureText(text).width;
      const x = slot[1] === "l" ? options.marginX : slot[1] === "c" ? (vw - l) / 2 : vw - options.marginX - l;
      const y = slot[0] === "h" ? vh - options.marginY - 0.75 * size : options.marginY;
      g.fillText(text, x, vh - y);
    }
  }
  g.restore();
}

export function MarksPreview({ doc, start, form, fileName, date }: { doc: EngineDocument; start: number; form: MarksForm; fileName: string; date: string }) {
  const x = useTextTable(marksTexts);
  const [pageNumber, setPageNumber] = useState(start);
  const [picture, setPicture] = useState<ImageBitmap | null>(null);
  const [pageBitmap, setPageBitmap] = useState<{ canvas: HTMLCanvasElement; vw: number; vh: number; scale: number } | null>(null);
  const view = useRef<HTMLCanvasElement>(null);
  const count = doc.numPages;

  useEffect(() => {
    let live = true;
    const image = form.image;
    if (!image) {
      setPicture(null);
      return;
    }
    void createImageBitmap(new Blob([image.bytes.slice()])).then((bitmap) => {
      if (live) setPicture(bitmap);
      else bitmap.close();
    }, () => undefined);
    return () => {
      live = false;
    };
  }, [form.image]);

  useEffect(() => {
    let live = true;
    let task: { cancel(): void } | null = null;
    void (async () => {
      await loadFonts();
      const page = await doc.getPage(pageNumber);
      const base = page.getViewport({ scale: 1 });
      const scale = 0.94 * Math.min(BOX_W / base.width, BOX_H / base.height);
      const ratio = globalThis.devicePixelRatio || 1;
      const canvas = document.createElement("canvas");
      canvas.width = Math.max(1, Math.round(base.width * scale * ratio));
      canvas.height = Math.max(1, Math.round(base.height * scale * ratio));
      const render = page.render({ canvas, viewport: page.getViewport({ scale: scale * ratio }) });
      task = render;
      try {
        await render.promise;
      } catch {
        return;
      }
      if (live) setPageBitmap({ canvas, vw: base.width, vh: base.height, scale });
    })();
    return () => {
      live = false;
      task?.cancel();
    };
  }, [doc, pageNumber]);

  useEffect(() => {
    const target = view.current;
    if (!target || !pageBitmap) return;
    const ratio = globalThis.devicePixelRatio || 1;
    target.width = pageBitmap.canvas.width;
    target.height = pageBitmap.canvas.height;
    target.style.width = `${target.width / ratio}px`;
    target.style.height = `${target.height / ratio}px`;
    const g = target.getContext("2d")!;
    g.drawImage(pageBitmap.canvas, 0, 0);
    drawMark(g, pageBitmap.vw, pageBitmap.vh, pageBitmap.scale * ratio, { form, pageNumber, pageCount: count, fileName, date, picture });
  }, [pageBitmap, form, pageNumber, count, fileName, date, picture]);

  return (
    <div className="marks-preview">
      <div className="marks-preview-box">
        <canvas ref={view} aria-hidden="true" />
      </div>
      <div className="marks-preview-nav">
        <button type="button" aria-label={x.previous} title={x.previous} disabled={pageNumber <= 1} onClick={() => setPageNumber((p) => p - 1)}>
          ‹
        </button>
        <span>{x.pageOf(pageNumber, count)}</span>
        <button type="button" aria-label={x.next} title={x.next} disabled={pageNumber >= count} onClick={() => setPageNumber((p) => p + 1)}>
          ›
        </button>
      </div>
    </div>
  );
}
