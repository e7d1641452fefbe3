// Draws one sheet of the preview: white paper, the placed page clipped to the printable area,
// and the unprintable margin tinted.
import type { PageLayout } from "../document/bridge";
import type { EngineDocument } from "../document/pdfEngine";
import { placePage, planRaster, renderRotation, toGray } from "./printOps";
import { measurePage, renderPart } from "./printRender";
import type { Sizing } from "./printSettings";

export interface PreviewInput {
  readonly doc: EngineDocument;
  readonly page: number | null;
  readonly layout: PageLayout;
  readonly stage: { w: number; h: number };
  readonly sizing: Sizing;
  readonly customScale: number;
  readonly autoRotate: boolean;
  readonly gray: boolean;
  readonly viewRotation: number;
  readonly annotations: boolean;
  /** A newer drawing has started: this one stops. */
  readonly stale: () => boolean;
}

/** Answers the page's scale in percent, or null when nothing was drawn. */
export async function drawPreview(target: HTMLCanvasElement, p: PreviewInput): Promise<number | null> {
  const { layout, stage } = p;
  if (stage.w < 20 || stage.h < 20 || p.page === null) return null;
  const ratio = globalThis.devicePixelRatio || 1;
  const r = Math.min((stage.w - 32) / layout.physW, (stage.h - 32) / layout.physH);
  if (!(r > 0)) return null;
  const size = await measurePage(p.doc, p.page, p.viewRotation);
  if (p.stale()) return null;
  const placement = placePage(layout, size.width, size.height, p.sizing, p.customScale, p.autoRotate);
  // Preview pixels per device pixel, at the screen's own density.
  const q = r * ratio;
  const plan = planRaster(layout, placement, (q * layout.dpiX) / placement.scale);
  const part = plan ? await renderPart(p.doc, p.page, plan, renderRotation(size.rotation, p.viewRotation, placement.rotate), p.annotations, { cancelled: p.stale }) : null;
  if (p.stale()) {
    if (part) part.width = 0;
    return null;
  }

  const width = Math.round(layout.physW * q);
  const height = Math.round(layout.physH * q);
  target.width = width;
  target.height = height;
  target.style.width = `${width / ratio}px`;
  target.style.height = `${height / ratio}px`;
  const ctx = target.getContext("2d")!;
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, width, height);
  const px = layout.offX * q;
  const py = layout.offY * q;
  const pw = layout.printW * q;
  const ph = layout.printH * q;
  if (part && plan) {
    if (p.gray) {
      const pctx = part.getContext("2d")!;
      const data = pctx.getImageData(0, 0, part.width, part.height);
      toGray(data.data);
      pctx.putImageData(data, 0, 0);
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(px, py, pw, ph);
    ctx.clip();
    ctx.drawImage(part, px + plan.dest.x * q, py + plan.dest.y * q, plan.dest.w * q, plan.dest.h * q);
    ctx.restore();
    part.width = 0;
  }
  ctx.fillStyle = "rgba(100, 116, 139, 0.12)";
  ctx.beginPath();
  ctx.rect(0, 0, width, height);
  ctx.rect(px, py, pw, ph);
  ctx.fill("evenodd");
  ctx.strokeStyle = "rgba(100, 116, 139, 0.6)";
  ctx.setLineDash([4 * ratio, 3 * ratio]);
  ctx.strokeRect(px, py, pw, ph);
  return Math.round(placement.scale * 100);
}
