// One annotation item drawn over its page, in layer pixels.
import type { CSSProperties, PointerEvent, ReactNode } from "react";
import { useLanguage } from "../../i18n";
import { highlightCss, penCss, STAMP_RGB, type AnnotationItem, type Point } from "../../document/annotationItems";
import { arrowHeadPath, cloudPath, fileSizeText, measureAnchor, polylinePath } from "../tools/drawing";
import { pdfRectToLayer, toLayer, viewRotation, type PageGeometry } from "../tools/geometry";
import { measureLabel } from "../writer/kinds/measureLabel";
import { toolTexts } from "../toolTexts";
import { redactTexts } from "../../i18n";

export interface ItemViewProps {
  readonly item: AnnotationItem;
  readonly g: PageGeometry;
  readonly selected: boolean;
  /** Takes pointer input (the primary pane, and not a highlight under the highlight tool). */
  readonly live: boolean;
  readonly night: boolean;
  readonly editing: boolean;
  readonly onPress: (e: PointerEvent, item: AnnotationItem) => void;
  readonly onDoubleClick: (item: AnnotationItem) => void;
}

const rgbCss = (rgb: readonly number[]) => `rgb(${rgb.map((v) => Math.round(v * 255)).join(" ")})`;

export function ItemView(props: ItemViewProps) {
  const { item, g } = props;
  useLanguage();
  const t = toolTexts();
  const handlers = props.live
    ? {
        onPointerDown: (e: PointerEvent) => props.onPress(e, item),
        onDoubleClick: () => props.onDoubleClick(item),
        "data-nv-own-pointer": "",
      }
    : {};
  const cls = `nv-annot-item nv-annot-${item.kind}${props.selected ? " selected" : ""}${props.live ? " live" : ""}`;
  const px = (p: Point) => toLayer(g, p);

  switch (item.kind) {
    case "highlight": {
      const boxes = item.rects.map((r) => pdfRectToLayer(g, r));
      const color = highlightCss(item.color);
      return (
        <>
          {boxes.map((b, i) => {
            const style: CSSProperties = { left: b.left, top: b.top, width: b.width, height: b.height };
            let mark: ReactNode = null;
            if (item.style === "highlight") {
              Object.assign(style, { background: color, opacity: props.night ? 0.45 : 0.85, mixBlendMode: props.night ? "normal" : "multiply" });
            } else {
              const h = Math.max(1, 0.07 * b.height);
              const top = item.style === "underline" ? b.height * 0.94 - h : b.height * 0.47;
              mark = <span className="nv-annot-rule" style={{ top, height: h, background: color }} />;
            }
            return (
              <div key={i} className={cls} style={style} title={item.text} {...handlers}>
                {mark}
              </div>
            );
          })}
        </>
      );
    }
    case "redact": {
      return (
        <>
          {item.rects.map((r, i) => {
            const b = pdfRectToLayer(g, r);
            return <div key={i} className={cls} style={{ left: b.left, top: b.top, width: b.width, height: b.height }} title={redactTexts().marked} {...handlers} />;
          })}
        </>
      );
    }
    case "note": {
      const p = px({ x: item.x, y: item.y });
      return (
        <button
          type="button"
          className={cls}
          style={{ left: p.x, top: p.y, background: highlightCss(item.color) }}
          title={item.text || t.note}
          aria-label={item.text || t.note}
          {...handlers}
        >
          <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
            <path d="M4 4h16v12H9l-5 4z" fill="none" stroke="#333" strokeWidth="1.8" strokeLinejoin="round" />
          </svg>
        </button>
      );
    }
    case "textbox": {
      const b = pdfRectToLayer(g, item.rect);
      const color = penCss(item.color);
      let arrow: ReactNode = null;
      if (item.callout) {
        const tip = px(item.callout);
        const from = nearestEdge(b, tip);
        const barb = Math.max(10, 4 * g.s);
        arrow = (
          <svg className="nv-annot-svg">
            <path d={`M${from.x} ${from.y} L${tip.x} ${tip.y} ${arrowHeadPath(from, tip, barb)}`} stroke={color} strokeWidth={g.s} fill="none" />
          </svg>
        );
      }
      return (
        <>
          {arrow}
          <div
            className={`${cls}${item.callout ? " callout" : ""}`}
            style={{ left: b.left, top: b.top, width: b.width, height: b.height, color, borderColor: color, fontSize: item.size * g.s }}
            {...handlers}
          >
            {!props.editing && item.text}
          </div>
        </>
      );
    }
    case "stamp": {
      const b = pdfRectToLayer(g, item.rect);
      const rgb = item.custom?.color ?? STAMP_RGB[item.stamp] ?? [0.85, 0.17, 0.17];
      const style: CSSProperties = { left: b.left, top: b.top, width: b.width, height: b.height };
      if (item.custom?.dataUrl) {
        return (
          <div className={cls} style={style} {...handlers}>
            <img src={item.custom.dataUrl} alt={item.label} draggable={false} />
          </div>
        );
      }
      const sub = item.custom?.sub;
      return (
        <div className={`${cls} text-stamp`} style={{ ...style, color: rgbCss(rgb), borderColor: rgbCss(rgb) }} {...handlers}>
          <span style={{ fontSize: b.height * (sub ? 0.32 : 0.42) }}>{item.label.toLocaleUpperCase()}</span>
          {sub && <span style={{ fontSize: b.height * 0.16 }}>{sub}</span>}
        </div>
      );
    }
    case "signature":
    case "image": {
      const b = pdfRectToLayer(g, item.rect);
      const turn = viewRotation(g);
      const sideways = turn % 180 !== 0;
      const [w, h] = sideways ? [b.height, b.width] : [b.width, b.height];
      return (
        <div className={cls} style={{ left: b.left, top: b.top, width: b.width, height: b.height }} {...handlers}>
          <img
            src={item.dataUrl}
            alt=""
            draggable={false}
            style={{ width: w, height: h, left: (b.width - w) / 2, top: (b.height - h) / 2, transform: turn ? `rotate(${turn}deg)` : undefined }}
          />
        </div>
      );
    }
    case "attach": {
      const b = pdfRectToLayer(g, item.rect);
      const size = Math.max(10, 0.8 * b.height);
      return (
        <div className={cls} style={{ left: b.left, top: b.top, width: b.width, height: b.height }} title={`${item.name} (${fileSizeText(item.data.length)})`} {...handlers}>
          <svg viewBox="0 0 24 24" width={size} height={size} aria-hidden="true">
            <path d="M16.5 6.5l-7.8 7.8a2 2 0 0 0 2.8 2.8l8.5-8.5a4 4 0 0 0-5.7-5.7L5.7 11.5a6 6 0 0 0 8.5 8.5l6.3-6.3" fill="none" stroke="#333" strokeWidth="1.8" strokeLinecap="round" />
          </svg>
        </div>
      );
    }
    case "link": {
      const b = pdfRectToLayer(g, item.rect);
      const target = item.target.type === "page" ? t.goToPage(item.target.page) : item.target.url;
      return (
        <div className={cls} style={{ left: b.left, top: b.top, width: b.width, height: b.height }} title={target} {...handlers}>
          {props.selected && <span className="nv-annot-link-target">{target}</span>}
        </div>
      );
    }
    case "textEdit": {
      const b = pdfRectToLayer(g, item.rect);
      return (
        <div
          className={cls}
          data-item-id={item.id}
          title={item.original}
          style={{ left: b.left, top: b.top, width: b.width, height: b.height, fontSize: item.size * g.s, lineHeight: `${b.height}px` }}
          {...handlers}
        >
          {item.text}
        </div>
      );
    }
    default:
      return <VectorItem {...props} cls={cls} handlers={handlers} />;
  }
}

function nearestEdge(b: { left: number; top: number; width: number; height: number }, c: Point): Point {
  const xm = b.left + b.width / 2;
  const ym = b.top + b.height / 2;
  const candidates = [
    { x: b.left, y: ym },
    { x: b.left + b.width, y: ym },
    { x: xm, y: b.top + b.height },
    { x: xm, y: b.top },
  ];
  return candidates.reduce((best, p) => (Math.hypot(p.x - c.x, p.y - c.y) < Math.hypot(best.x - c.x, best.y - c.y) ? p : best));
}

function VectorItem(props: ItemViewProps & { cls: string; handlers: object }) {
  const { item, g } = props;
  const s = g.s;
  const px = (p: Point) => toLayer(g, p);
  let d = "";
  let stroke = "#000";
  let width = s;
  let fill = "none";
  let fillOpacity = 1;
  let label: { at: Point; text: string } | null = null;
  switch (item.kind) {
    case "ink":
      d = item.paths.map((path) => polylinePath(path.map(px))).join(" ");
      stroke = penCss(item.color);
      width = item.width * s;
      break;
    case "line": {
      const [a, b] = [px(item.p1), px(item.p2)];
      d = polylinePath([a, b]);
      if (item.arrow) d += " " + arrowHeadPath(a, b, Math.max(10, 4 * item.width * s));
      stroke = penCss(item.color);
      width = item.width * s;
      break;
    }
    case "shape": {
      const b = pdfRectToLayer(g, item.rect);
      stroke = penCss(item.color);
      width = item.width * s;
      const inset = width / 2;
      if (item.shape === "rect") {
        d = polylinePath(
          [
            { x: b.left + inset, y: b.top + inset },
            { x: b.left + b.width - inset, y: b.top + inset },
            { x: b.left + b.width - inset, y: b.top + b.height - inset },
            { x: b.left + inset, y: b.top + b.height - inset },
          ],
          true,
        );
      } else {
        const [rx, ry] = [Math.max(0, b.width / 2 - inset), Math.max(0, b.height / 2 - inset)];
        const [cx, cy] = [b.left + b.width / 2, b.top + b.height / 2];
        d = `M${cx - rx} ${cy} A${rx} ${ry} 0 1 0 ${cx + rx} ${cy} A${rx} ${ry} 0 1 0 ${cx - rx} ${cy} Z`;
      }
      break;
    }
    case "polygon": {
      const points = item.points.map(px);
      d = item.cloud ? cloudPath(points, 6 * s) : polylinePath(points, true);
      stroke = penCss(item.color);
      width = item.width * s;
      break;
    }
    case "measure": {
      const points = item.points.map(px);
      stroke = penCss(item.color);
      width = 1.5 * s;
      if (item.mode === "distance") {
        const [a, b] = points;
        d = polylinePath([a, b]) + " " + ticks(a, b, 6);
      } else {
        width = s;
        d = polylinePath(points, item.mode === "area");
        if (item.mode === "area") {
          fill = stroke;
          fillOpacity = 0.12;
        }
      }
      label = { at: px(measureAnchor(item.mode, item.points)), text: measureLabel(item.mode, item.points, item.scale, navigator.language) };
      break;
    }
  }
  return (
    <>
      <svg className="nv-annot-svg">
        <path d={d} stroke={stroke} strokeWidth={width} fill={fill} fillOpacity={fillOpacity} strokeLinecap="round" strokeLinejoin="round" />
        <path className={`${props.cls} nv-annot-hit`} d={d} stroke="transparent" strokeWidth={Math.max(10, width + 6)} fill={fill === "none" ? "none" : "transparent"} {...props.handlers} />
      </svg>
      {label && <MeasureLabel at={label.at} text={label.text} />}
    </>
  );
}

function ticks(a: Point, b: Point, half: number): string {
  const len = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  const [nx, ny] = [-(b.y - a.y) / len, (b.x - a.x) / len];
  return [a, b].map((p) => `M${p.x + nx * half} ${p.y + ny * half} L${p.x - nx * half} ${p.y - ny * half}`).join(" ");
}

export function MeasureLabel({ at, text }: { at: Point; text: string }) {
  const width = 6.6 * text.length + 10;
  return (
    <div className="nv-measure-label" style={{ left: at.x - width / 2, top: at.y - 22 - 17 / 2, width }}>
      {text}
    </div>
  );
}
