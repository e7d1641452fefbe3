// The document outline as the bookmarks panel sees it: reading it from the engine, and the
// tree operations of the editor. Trees are replaced, never changed in place.

export interface BookmarkFit {
  readonly type: string;
  readonly args: readonly (number | null)[];
}

export interface BookmarkNode {
  readonly title: string;
  readonly pageNumber?: number;
  readonly children?: readonly BookmarkNode[];
  readonly fit?: BookmarkFit;
  readonly url?: string;
  readonly bold?: true;
  readonly italic?: true;
  readonly color?: readonly [number, number, number];
  readonly open?: boolean;
}

/** Indices from the root list down to a node. */
export type TreePath = readonly number[];

/** The engine operations reading the outline needs. */
export interface OutlineSource {
  getOutline(): Promise<readonly RawOutlineItem[] | null>;
  getDestination(id: string): Promise<unknown[] | null>;
  getPageIndex(ref: { num: number; gen: number }): Promise<number>;
}

export interface RawOutlineItem {
  readonly title?: unknown;
  readonly dest?: unknown;
  readonly url?: unknown;
  readonly bold?: unknown;
  readonly italic?: unknown;
  readonly color?: ArrayLike<number> | null;
  readonly count?: unknown;
  readonly items?: readonly RawOutlineItem[];
}

async function destinationOf(source: OutlineSource, dest: unknown): Promise<{ pageNumber?: number; fit?: BookmarkFit }> {
  try {
    const explicit = typeof dest === "string" ? await source.getDestination(dest) : dest;
    if (!Array.isArray(explicit) || explicit[0] == null) return {};
    const target = explicit[0] as unknown;
    let pageNumber: number | undefined;
    if (typeof target === "object" && typeof (target as { num?: unknown }).num === "number") {
      pageNumber = (await source.getPageIndex(target as { num: number; gen: number })) + 1;
    } else if (typeof target === "number" && Number.isInteger(target) && target >= 0) {
      pageNumber = target + 1;
    }
    const kind = explicit[1] as { name?: unknown } | undefined;
    const fit =
      kind && typeof kind === "object" && typeof kind.name === "string"
        ? { type: kind.name, args: explicit.slice(2).map((a) => (typeof a === "number" && Number.isFinite(a) ? a : null)) }
        : undefined;
    return { ...(pageNumber !== undefined ? { pageNumber } : {}), ...(fit ? { fit } : {}) };
  } catch {
    // A destination that names a missing page leaves the item without a target.
    return {};
  }
}

async function convert(source: OutlineSource, items: readonly RawOutlineItem[]): Promise<BookmarkNode[]> {
  const nodes: BookmarkNode[] = [];
  // One after another, depth first: the engine answers each lookup in turn anyway.
  for (const item of items) {
    const target = item.dest != null ? await destinationOf(source, item.dest) : {};
    const children = item.items?.length ? await convert(source, item.items) : undefined;
    const c = item.color;
    const color =
      c && c.length >= 3 && (c[0] || c[1] || c[2]) ? ([c[0] / 255, c[1] / 255, c[2] / 255] as const) : undefined;
    nodes.push({
      title: typeof item.title === "string" && item.title !== "" ? item.title : "Untitled",
      ...target,
      ...(children ? { children } : {}),
      ...(typeof item.url === "string" ? { url: item.url } : {}),
      ...(item.bold ? { bold: true as const } : {}),
      ...(item.italic ? { italic: true as const } : {}),
      ...(color ? { color } : {}),
      ...(typeof item.count === "number" ? { open: item.count > 0 } : {}),
    });
  }
  return nodes;
}

/** The outline of an engine document; any failure gives an empty list. */
export async function readOutline(source: OutlineSource): Promise<BookmarkNode[]> {
  try {
    const items = await source.getOutline();
    return items?.length ? await convert(source, items) : [];
  } catch {
    return [];
  }
}

export const pathKey = (path: TreePath): string => path.join(".");

export function nodeAt(nodes: readonly BookmarkNode[], path: TreePath): BookmarkNode | undefined {
  let list: readonly BookmarkNode[] | undefined = nodes;
  let node: BookmarkNode | undefined;
  for (const i of path) {
    node = list?.[i];
    if (!node) return undefined;
    list = node.children;
  }
  return node;
}

/** Replaces the sibling list at `parent` (the root list for []) through `change`. */
function changeList(
  nodes: readonly BookmarkNode[],
  parent: TreePath,
  change: (list: readonly BookmarkNode[]) => readonly BookmarkNode[],
): BookmarkNode[] {
  if (parent.length === 0) return [...change(nodes)];
  const [first, ...rest] = parent;
  return nodes.map((n, i) => {
    if (i !== first) return n;
    const children = changeList(n.children ?? [], rest, change);
    const { children: _old, ...plain } = n;
    return children.length ? { ...plain, children } : plain;
  });
}

export function insertAt(nodes: readonly BookmarkNode[], path: TreePath, node: BookmarkNode): BookmarkNode[] {
  const index = path[path.length - 1];
  return changeList(nodes, path.slice(0, -1), (list) => [...list.slice(0, index), node, ...list.slice(index)]);
}

export function removeAt(nodes: readonly BookmarkNode[], path: TreePath): BookmarkNode[] {
  const index = path[path.length - 1];
  return changeList(nodes, path.slice(0, -1), (list) => list.filter((_, i) => i !== index));
}

export function updateAt(nodes: readonly BookmarkNode[], path: TreePath, patch: Partial<BookmarkNode>): BookmarkNode[] {
  const index = path[path.length - 1];
  return changeList(nodes, path.slice(0, -1), (list) => list.map((n, i) => (i === index ? { ...n, ...patch } : n)));
}

/** Where an added bookmark goes: after the selected one, as its last child, or at the end of the root list. */
export function addPath(nodes: readonly BookmarkNode[], selected: TreePath | null, asChild: boolean): TreePath {
  if (!selected || !nodeAt(nodes, selected)) return [nodes.length];
  if (asChild) return [...selected, nodeAt(nodes, selected)!.children?.length ?? 0];
  return [...selected.slice(0, -1), selected[selected.length - 1] + 1];
}

export type DropPosition = "before" | "after" | "inside";

/** Upper 28 % of a row: before; lower 28 %: after; else inside. */
export function dropPosition(offsetY: number, rowHeight: number): DropPosition {
  const ratio = rowHeight > 0 ? offsetY / rowHeight : 0.5;
  return ratio < 0.28 ? "before" : ratio > 0.72 ? "after" : "inside";
}

const isWithin = (path: TreePath, ancestor: TreePath) =>
  path.length >= ancestor.length && ancestor.every((v, i) => path[i] === v);

/** Whether `from` may be dropped on `target`: not on itself nor inside itself. */
export const canDrop = (from: TreePath, target: TreePath): boolean => !isWithin(target, from);

/**
 * Moves the node at `from` next to or into the node at `target`. Yields the new tree and the
 * moved node's path, or null when the drop is not allowed.
 */
export function moveNode(
  nodes: readonly BookmarkNode[],
  from: TreePath,
  target: TreePath,
  position: DropPosition,
): { nodes: BookmarkNode[]; path: TreePath } | null {
  const moving = nodeAt(nodes, from);
  if (!moving || !nodeAt(nodes, target) || !canDrop(from, target)) return null;
  const without = removeAt(nodes, from);
  // Removing a node shifts the later siblings of it, and everything under them, one place up.
  const depth = from.length - 1;
  const fixed = [...target];
  if (target.length > depth && from.slice(0, depth).every((v, i) => target[i] === v) && target[depth] > from[depth]) {
    fixed[depth]--;
  }
  let path: TreePath;
  if (position === "inside") {
    const parent = nodeAt(without, fixed)!;
    path = [...fixed, parent.children?.length ?? 0];
  } else {
    const last = fixed[fixed.length - 1];
    path = [...fixed.slice(0, -1), position === "before" ? last : last + 1];
  }
  return { nodes: insertAt(without, path, moving), path };
}

/** Sets every node that has children open or closed. */
export function setAllOpen(nodes: readonly BookmarkNode[], open: boolean): BookmarkNode[] {
  return nodes.map((n) => (n.children?.length ? { ...n, open, children: setAllOpen(n.children, open) } : n));
}

/** The same tree with each parent's `open` taken from `isOpen`. */
export function withExpansion(
  nodes: readonly BookmarkNode[],
  isOpen: (path: TreePath, node: BookmarkNode) => boolean,
  parent: TreePath = [],
): BookmarkNode[] {
  return nodes.map((n, i) => {
    if (!n.children?.length) return n;
    const path = [...parent, i];
    return { ...n, open: isOpen(path, n), children: withExpansion(n.children, isOpen, path) };
  });
}

/** A title from the selected text: white space collapsed and trimmed, at most 80 characters. */
export function titleFromSelection(text: string | null | undefined): string | null {
  const clean = (text ?? "").replace(/\s+/g, " ").trim();
  return clean ? Array.from(clean).slice(0, 80).join("") : null;
}

/** Items shown below a node when it is open: its children and, for open children, theirs. */
export function visibleDescendants(node: BookmarkNode): number {
  let count = 0;
  for (const child of node.children ?? []) {
    count += 1;
    if (child.open && child.children?.length) count += visibleDescendants(child);
  }
  return count;
}
