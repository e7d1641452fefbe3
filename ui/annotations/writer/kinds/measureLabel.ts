// The measured value and its label, which the page draws without loading the writer.
import type { MeasureScale, Point } from "../../../document/annotationItems";

const MM_PER_POINT = 25.4 / 72;
const UNIT_MM: Record<string, number> = { mm: 1, cm: 10, m: 1000, km: 1000000, in: 25.4, ft: 304.8 };

export type Mode = "distance" | "perimeter" | "area";

export function length(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

/** The measured value in the scale's unit (square unit for areas). */
export function measuredValue(mode: Mode, points: readonly Point[], scale: MeasureScale): number {
  const factor = UNIT_MM[scale.unit] ?? 1;
  if (mode === "area") {
    let sum = 0;
    points.forEach((p, i) => {
      const q = points[(i + 1) % points.length];
      sum += p.x * q.y - q.x * p.y;
    });
    return (Math.abs(sum / 2) * MM_PER_POINT ** 2 * scale.ratio ** 2) / factor ** 2;
  }
  let total = 0;
  const segments = mode === "distance" ? Math.min(1, points.length - 1) : points.length - 1;
  for (let i = 0; i < segments; i++) total += length(points[i], points[i + 1]);
  return (total * MM_PER_POINT * scale.ratio) / factor;
}

export function measureLabel(mode: Mode, points: readonly Point[], scale: MeasureScale, locale: string): string {
  const value = measuredValue(mode, points, scale);
  const digits = value >= 100 ? 1 : value >= 10 ? 2 : 3;
  const number = new Intl.NumberFormat(locale, { maximumFractionDigits: digits }).format(value);
  return `${number} ${scale.unit}${mode === "area" ? "²" : ""}`;
}
