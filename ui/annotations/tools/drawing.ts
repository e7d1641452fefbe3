// Screen outlines shared by the live feedback and the drawn items (layer pixels).
import type { Point } from "../../document/annotationItems";

const fmt = (v: number) => (Math.round(v * 100) / 100).toString();

export function polylinePath(points: readonly Point[], close = false): string {
  if (points.length === 0) return "";
  return points.map((p, i) => `${i === 0 ? "M" : "L"}${fmt(p.x)} ${fmt(p.y)}`).join(" ") + (close ? " Z" : "");
}

/** Open arrow head at `tip`, barbs of `length` at ±30°. */
export function arrowHeadPath(from: Point, tip: Point, length: number): string {
  const angle = Math.atan2(tip.y - from.y, tip.x - from.x);
  const barb = (delta: number) => ({ x: tip.x - length * Math.cos(angle + delta), y: tip.y - length * Math.sin(angle + delta) });
  const [a, b] = [barb(Math.PI / 6), barb(-Math.PI / 6)];
  return `M${fmt(a.x)} ${fmt(a.y)} L${fmt(tip.x)} ${fmt(tip.y)} L${fmt(b.x)} ${fmt(b.y)}`;
}

function signedArea(points: readonly Point[]): number {
  let sum = 0;
  points.forEach((p, i) => {
    const q = points[(i + 1) % points.length];
    sum += p.x * q.y - q.x * p.y;
  });
  return sum;
}

/** Scalloped outline bulging outwards, arcs of about `radius`; the polygon itself under 3 corners. */
export function cloudPath(points: readonly Point[], radius: number): string {
  if (points.length < 3) return polylinePath(points, true);
  const sign = signedArea(points) > 0 ? -1 : 1;
  const parts: string[] = [];
  points.forEach((a, i) => {
    const b = points[(i + 1) % points.length];
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    if (length < 1e-6) return;
    const n = Math.max(1, Math.round(length / (2 * radius)));
    const [ux, uy] = [(b.x - a.x) / length, (b.y - a.y) / length];
    const [nx, ny] = [-uy * sign, ux * sign];
    const step = length / n;
    for (let k = 0; k < n; k++) {
      const p0 = { x: a.x + ux * step * k, y: a.y + uy * step * k };
      const p1 = { x: a.x + ux * step * (k + 1), y: a.y + uy * step * (k + 1) };
      if (parts.length === 0) parts.push(`M${fmt(p0.x)} ${fmt(p0.y)}`);
      const bulge = 0.6 * step;
      parts.push(`C${fmt(p0.x + nx * bulge)} ${fmt(p0.y + ny * bulge)} ${fmt(p1.x + nx * bulge)} ${fmt(p1.y + ny * bulge)} ${fmt(p1.x)} ${fmt(p1.y)}`);
    }
  });
  return parts.join(" ") + " Z";
}

/** Where a measurement's label sits: middle of a distance, centre of an area, end of a perimeter. */
export function measureAnchor(mode: "distance" | "perimeter" | "area", points: readonly Point[]): Point {
  if (mode === "distance") return { x: (points[0].x + points[1].x) / 2, y: (points[0].y + points[1].y) / 2 };
  if (mode === "perimeter") return points[points.length - 1];
  const sum = points.reduce((s, p) => ({ x: s.x + p.x, y: s.y + p.y }), { x: 0, y: 0 });
  return { x: sum.x / points.length, y: sum.y / points.length };
}

/** "512 B", "1.5 KB", "2.0 MB". */
export function fileSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
