// Turning a text selection's client rectangles into one box per run of text on a line.

export interface ClientBox {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

function verticalOverlap(a: ClientBox, b: ClientBox): number {
  return Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
}

export function mergeIntoLineBoxes(rects: readonly ClientBox[]): ClientBox[] {
  const kept = rects
    .filter((r) => r.width > 0.5 && r.height > 0.5)
    .sort((a, b) => a.top - b.top || a.left - b.left);
  const lines: ClientBox[][] = [];
  for (const r of kept) {
    const line = lines.find((l) => verticalOverlap(l[0], r) > Math.min(l[0].height, r.height) / 2);
    if (line) line.push(r);
    else lines.push([r]);
  }
  const boxes: ClientBox[] = [];
  for (const line of lines) {
    line.sort((a, b) => a.left - b.left);
    let box = { ...line[0] };
    for (const r of line.slice(1)) {
      const gap = r.left - (box.left + box.width);
      if (gap < 0.8 * box.height) {
        const right = Math.max(box.left + box.width, r.left + r.width);
        const top = Math.min(box.top, r.top);
        const bottom = Math.max(box.top + box.height, r.top + r.height);
        box = { left: box.left, top, width: right - box.left, height: bottom - top };
      } else {
        boxes.push(box);
        box = { ...r };
      }
    }
    boxes.push(box);
  }
  return boxes;
}
