// The signature box from a placement gesture, in PDF user space.
export type Rect = [number, number, number, number];

/** A drag under this many screen pixels either way counts as a click. */
export const CLICK_SLOP = 8;

export interface PlacementGesture {
  /** Press and release points in PDF user space. */
  readonly start: readonly [number, number];
  readonly end: readonly [number, number];
  /** Size of the drag on screen. */
  readonly screenWidth: number;
  readonly screenHeight: number;
  /** The page's own /Rotate. */
  readonly pageRotation: number;
  /** The page's view box. */
  readonly view: Rect;
}

/** A drag gives its normalised box; a click the default 200 × 70 box (70 × 200 on turned pages) centred on it and pushed inside the page. */
export function placementRect(g: PlacementGesture): Rect {
  const [vx0, vy0, vx1, vy1] = [Math.min(g.view[0], g.view[2]), Math.min(g.view[1], g.view[3]), Math.max(g.view[0], g.view[2]), Math.max(g.view[1], g.view[3])];
  if (g.screenWidth >= CLICK_SLOP && g.screenHeight >= CLICK_SLOP) {
    return [Math.min(g.start[0], g.end[0]), Math.min(g.start[1], g.end[1]), Math.max(g.start[0], g.end[0]), Math.max(g.start[1], g.end[1])];
  }
  const turned = ((g.pageRotation % 360) + 360) % 180 === 90;
  const w = turned ? 70 : 200;
  const h = turned ? 200 : 70;
  const fit = (centre: number, size: number, lo: number, hi: number) => {
    let start = centre - size / 2;
    if (start + size > hi) start = hi - size;
    if (start < lo) start = lo;
    return start;
  };
  const x = fit(g.start[0], w, vx0, vx1);
  const y = fit(g.start[1], h, vy0, vy1);
  return [x, y, x + w, y + h];
}
