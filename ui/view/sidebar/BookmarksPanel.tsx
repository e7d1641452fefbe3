// The bookmarks panel: the outline as a tree, with an editor that writes every change into the file.
import { ADD_BOOKMARK_EVENT } from "./sidebarKeys";
import { errorText } from "../../document/errorText";
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { useTexts } from "../../i18n";
import type { DocumentRecord } from "../../document/documentRecord";
import { findDoc } from "../../document/documentStore";
import { isField } from "../../document/keys";
import type { EngineDocument } from "../../document/pdfEngine";
import { notify } from "../../document/toasts";
import { openUrl } from "../links";
import { goToPage } from "../viewActions";
import { changeBookmarks, outlineOf } from "./bookmarksEdit";
import {
  addPath,
  canDrop,
  dropPosition,
  insertAt,
  moveNode,
  nodeAt,
  pathKey,
  removeAt,
  titleFromSelection,
  updateAt,
  withExpansion,
  type BookmarkNode,
  type DropPosition,
  type TreePath,
} from "./outline";
import { scrollIntoList } from "./scrollIntoList";
import { SidebarIcon, type SidebarIconName } from "./sidebarIcons";

/** Sent by Ctrl+B: add a bookmark for the current page. */
export { ADD_BOOKMARK_EVENT };

interface Row {
  readonly path: TreePath;
  readonly key: string;
  readonly node: BookmarkNode;
  readonly open: boolean;
}

function visibleRows(nodes: readonly BookmarkNode[], isOpen: (path: TreePath, node: BookmarkNode) => boolean): Row[] {
  const rows: Row[] = [];
  const walk = (list: readonly BookmarkNode[], parent: TreePath) =>
    list.forEach((node, i) => {
      const path = [...parent, i];
      const open = !!node.children?.length && isOpen(path, node);
      rows.push({ path, key: pathKey(path), node, open });
      if (open) walk(node.children!, path);
    });
  walk(nodes, []);
  return rows;
}

function parentPaths(nodes: readonly BookmarkNode[], parent: TreePath = []): TreePath[] {
  return nodes.flatMap((n, i) => (n.children?.length ? [[...parent, i], ...parentPaths(n.children, [...parent, i])] : []));
}

const cssColor = (c: readonly [number, number, number]) =>
  `rgb(${c.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255)).join(" ")})`;

const samePath = (a: TreePath | null, b: TreePath | null) => !!a && !!b && pathKey(a) === pathKey(b);

/** The outline of the shown engine document; the previous one stays until the new one is read. */
function useOutline(pdfDoc: EngineDocument): { doc: EngineDocument; nodes: BookmarkNode[] } | null {
  const [outline, setOutline] = useState<{ doc: EngineDocument; nodes: BookmarkNode[] } | null>(null);
  useEffect(() => {
    let live = true;
    void outlineOf(pdfDoc).then((nodes) => live && setOutline({ doc: pdfDoc, nodes }));
    return () => {
      live = false;
    };
  }, [pdfDoc]);
  return outline;
}

/** The page text the user selected, unless it lies inside the sidebar itself. */
function selectedTitle(panel: HTMLElement | null): string | null {
  const selection = globalThis.getSelection?.();
  if (!selection || selection.isCollapsed) return null;
  if (panel && selection.anchorNode && panel.closest("[data-sidebar]")?.contains(selection.anchorNode)) return null;
  return titleFromSelection(selection.toString());
}

export function BookmarksPanel({ doc }: { doc: DocumentRecord }) {
  const t = useTexts();
  const outline = useOutline(doc.pdfDoc);
  // The tree being written: from the engine document it was edited on to the one holding it.
  const [pending, setPending] = useState<{
    base: EngineDocument;
    /** Set once written: the reloaded engine document. */
    result?: EngineDocument | null;
    nodes: BookmarkNode[];
  } | null>(null);
  const [expanded, setExpanded] = useState<ReadonlyMap<string, boolean>>(() => new Map());
  const [selected, setSelected] = useState<TreePath | null>(null);
  const [renaming, setRenaming] = useState<TreePath | null>(null);
  const [drop, setDrop] = useState<{ key: string; position: DropPosition } | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const dragFrom = useRef<TreePath | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const treeRef = useRef<HTMLDivElement>(null);

  // A written tree shows at once and stays until the reloaded document's outline is read.
  const fresh = outline?.doc === doc.pdfDoc;
  const writing = !!pending && pending.result === undefined;
  const written = !!pending && pending.result === doc.pdfDoc && !fresh;
  const showPending = writing || written;
  const nodes = showPending ? pending!.nodes : (outline?.nodes ?? null);
  // Edits start only from the outline of the document as it is now.
  const ready = written || (fresh && !writing);
  const tree = nodes ?? [];
  const isOpen = (path: TreePath, node: BookmarkNode) => expanded.get(pathKey(path)) ?? !!node.open;
  const rows = visibleRows(tree, isOpen);
  const selectedNode = selected ? nodeAt(tree, selected) : undefined;

  /** The tree with the panel's expansion baked in, so it is written and follows items that move. */
  const current = () => withExpansion(tree, isOpen);

  async function write(next: BookmarkNode[], done?: (ok: boolean) => void): Promise<void> {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    const before = expanded;
    setPending({ base: doc.pdfDoc, nodes: next });
    setExpanded(new Map());
    const ok = await changeBookmarks(doc.id, next);
    busyRef.current = false;
    setBusy(false);
    if (ok) {
      const result = findDoc(doc.id)?.pdfDoc ?? null;
      setPending((p) => (p && p.nodes === next ? { ...p, result } : p));
    } else {
      setPending(null);
      setExpanded(before);
    }
    done?.(ok);
  }

  // An add asked for before the outline is read waits for it; it must not replace the outline.
  const queuedAdd = useRef(false);

  function add(asChild: boolean): void {
    if (!ready) {
      queuedAdd.current = true;
      return;
    }
    if (busyRef.current || (asChild && !selectedNode)) return;
    const title = selectedTitle(panelRef.current) ?? t.feat.bookmarks.untitled;
    let next = current();
    const path = addPath(next, selectedNode ? selected : null, asChild);
    if (asChild) next = updateAt(next, selected!, { open: true });
    next = insertAt(next, path, { title, pageNumber: doc.currentPage });
    void write(next, (ok) => {
      if (!ok) return;
      setSelected(path);
      setRenaming(path);
    });
  }

  const addRef = useRef(add);
  addRef.current = add;
  useEffect(() => {
    if (!ready || !queuedAdd.current) return;
    queuedAdd.current = false;
    addRef.current(false);
  }, [ready]);
  useEffect(() => {
    const onAdd = () => addRef.current(false);
    window.addEventListener(ADD_BOOKMARK_EVENT, onAdd);
    return () => window.removeEventListener(ADD_BOOKMARK_EVENT, onAdd);
  }, []);

  function rename(path: TreePath, text: string): void {
    setRenaming(null);
    const title = text.trim();
    const node = nodeAt(tree, path);
    if (!ready || !node || !title || title === node.title) return;
    void write(updateAt(current(), path, { title }));
  }

  function remove(path: TreePath | null): void {
    if (!ready || !path || !nodeAt(tree, path) || busyRef.current) return;
    setSelected(null);
    setRenaming(null);
    void write(removeAt(current(), path));
  }

  function move(from: TreePath, target: TreePath, position: DropPosition): void {
    if (!ready || busyRef.current) return;
    const base = position === "inside" ? updateAt(current(), target, { open: true }) : current();
    const moved = moveNode(base, from, target, position);
    if (!moved || pathKey(moved.path) === pathKey(from)) return;
    void write(moved.nodes, (ok) => ok && setSelected(moved.path));
  }

  const selectedKey = selected ? pathKey(selected) : null;
  useEffect(() => {
    const tree = treeRef.current;
    const row = selectedKey === null ? null : tree?.querySelector<HTMLElement>(`[data-path="${selectedKey}"]`);
    if (tree && row) scrollIntoList(tree, row);
  }, [selectedKey]);

  function setAll(open: boolean): void {
    setExpanded(new Map(parentPaths(tree).map((p) => [pathKey(p), open])));
  }

  function toggle(row: Row, open = !row.open): void {
    if (!row.node.children?.length) return;
    setExpanded((m) => new Map(m).set(row.key, open));
  }

  function follow(node: BookmarkNode): void {
    if (node.url !== undefined) {
      openUrl(node.url).catch((error: unknown) => notify(errorText(error), "error"));
    } else if (node.pageNumber !== undefined) {
      goToPage(node.pageNumber, "jump");
    }
  }

  function onTreeKey(e: KeyboardEvent<HTMLDivElement>): void {
    if (isField(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
    const index = rows.findIndex((r) => samePath(r.path, selected));
    const row = rows[index];
    let handled = true;
    switch (e.key) {
      case "F2":
        if (selectedNode && !busy) setRenaming(selected);
        break;
      case "Delete":
        remove(selected);
        break;
      case "ArrowDown":
      case "ArrowUp": {
        const next = rows[Math.min(rows.length - 1, Math.max(0, index + (e.key === "ArrowDown" ? 1 : -1)))];
        if (next) setSelected(next.path);
        break;
      }
      case "ArrowRight":
      case "ArrowLeft":
        if (row) toggle(row, e.key === "ArrowRight");
        break;
      case "Enter":
        if (row) follow(row.node);
        break;
      default:
        handled = false;
    }
    // Handled keys stop here, before the window's map sees them.
    if (handled) e.preventDefault();
  }

  function onDragOver(e: DragEvent, row: Row): void {
    const from = dragFrom.current;
    if (!from) return;
    e.stopPropagation();
    if (!canDrop(from, row.path)) {
      setDrop(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    const rect = e.currentTarget.getBoundingClientRect();
    const position = dropPosition(e.clientY - rect.top, rect.height);
    if (drop?.key !== row.key || drop.position !== position) setDrop({ key: row.key, position });
  }

  function onDrop(e: DragEvent, row: Row): void {
    const from = dragFrom.current;
    dragFrom.current = null;
    setDrop(null);
    if (!from) return;
    e.preventDefault();
    e.stopPropagation();
    const rect = e.currentTarget.getBoundingClientRect();
    move(from, row.path, dropPosition(e.clientY - rect.top, rect.height));
  }

  const tool = (icon: SidebarIconName, title: string, action: () => void, enabled: boolean) => (
    <button
      type="button"
      className="nv-sb-tool"
      title={title}
      aria-label={title}
      disabled={!enabled || busy}
      // Keeps the page's text selection, which names a new bookmark.
      onMouseDown={(e) => e.preventDefault()}
      onClick={action}
    >
      <SidebarIcon name={icon} />
    </button>
  );

  const b = t.feat.bookmarks;
  return (
    <div
      className="nv-bm"
      ref={panelRef}
      onDragOver={(e) => dragFrom.current && e.stopPropagation()}
      onDrop={(e) => dragFrom.current && e.stopPropagation()}
    >
      <div className="nv-sb-toolbar" role="toolbar">
        {tool("add", b.add, () => add(false), true)}
        {tool("addChild", b.addChild, () => add(true), !!selectedNode)}
        {tool("rename", b.rename, () => setRenaming(selected), !!selectedNode)}
        {tool("remove", b.remove, () => remove(selected), !!selectedNode)}
        <span className="nv-sb-tool-gap" />
        {tool("expandAll", b.expandAll, () => setAll(true), tree.length > 0)}
        {tool("collapseAll", b.collapseAll, () => setAll(false), tree.length > 0)}
      </div>
      {nodes && tree.length === 0 && <p className="nv-sb-empty">{b.empty}</p>}
      {tree.length > 0 && (
        <>
          <div
            className="nv-bm-tree"
            role="tree"
            ref={treeRef}
            tabIndex={0}
            aria-label={t.sidebar.bookmarks}
            aria-busy={busy || undefined}
            onKeyDown={onTreeKey}
          >
            {rows.map((row) => {
              const { node, path, key } = row;
              const isSelected = samePath(path, selected);
              const isRenaming = samePath(path, renaming);
              const depth = path.length - 1;
              const tooltip = node.url ?? (node.pageNumber !== undefined ? t.sidebar.page(node.pageNumber) : node.title);
              const dropClass = drop?.key === key ? ` nv-drop-${drop.position}` : "";
              return (
                <div
                  key={key}
                  role="treeitem"
                  aria-level={depth + 1}
                  aria-expanded={node.children?.length ? row.open : undefined}
                  aria-selected={isSelected}
                  data-path={key}
                  className={`nv-bm-row${isSelected ? " nv-selected" : ""}${dropClass}`}
                  style={{ paddingLeft: 2 + 14 * depth }}
                  title={tooltip}
                  draggable={!renaming && !busy}
                  onDragStart={(e) => {
                    dragFrom.current = path;
                    e.dataTransfer.effectAllowed = "move";
                    e.dataTransfer.setData("text/plain", node.title);
                  }}
                  onDragOver={(e) => onDragOver(e, row)}
                  onDragLeave={(e) => {
                    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDrop((d) => (d?.key === key ? null : d));
                  }}
                  onDrop={(e) => onDrop(e, row)}
                  onDragEnd={() => {
                    dragFrom.current = null;
                    setDrop(null);
                  }}
                  onClick={() => {
                    if (isRenaming) return;
                    setSelected(path);
                    treeRef.current?.focus({ preventScroll: true });
                    follow(node);
                  }}
                  onDoubleClick={() => !busy && setRenaming(path)}
                >
                  {node.children?.length ? (
                    <button
                      type="button"
                      className={row.open ? "nv-bm-toggle nv-open" : "nv-bm-toggle"}
                      tabIndex={-1}
                      aria-hidden="true"
                      onClick={(e) => {
                        e.stopPropagation();
                        toggle(row);
                      }}
                      onDoubleClick={(e) => e.stopPropagation()}
                    >
                      <SidebarIcon name="chevron" size={14} />
                    </button>
                  ) : (
                    <span className="nv-bm-toggle" />
                  )}
                  {isRenaming ? (
                    <RenameField
                      initial={node.title}
                      label={b.rename}
                      onDone={(text) => {
                        if (text === null) setRenaming(null);
                        else rename(path, text);
                        treeRef.current?.focus({ preventScroll: true });
                      }}
                    />
                  ) : (
                    <span
                      className="nv-bm-title"
                      style={{
                        fontWeight: node.bold ? 700 : undefined,
                        fontStyle: node.italic ? "italic" : undefined,
                        color: node.color ? cssColor(node.color) : undefined,
                      }}
                    >
                      {node.title}
                    </span>
                  )}
                  <span className="nv-bm-target">
                    {node.url !== undefined ? <SidebarIcon name="link" size={14} /> : node.pageNumber}
                  </span>
                </div>
              );
            })}
          </div>
          <p className="nv-sb-hint">{b.dragHint}</p>
        </>
      )}
    </div>
  );
}

/** The inline title field: Enter or leaving commits, Escape cancels (null). */
function RenameField(props: { initial: string; label: string; onDone: (text: string | null) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (text: string | null) => {
    if (done.current) return;
    done.current = true;
    props.onDone(text);
  };
  return (
    <input
      ref={ref}
      className="nv-bm-rename"
      defaultValue={props.initial}
      aria-label={props.label}
      draggable={false}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finish(e.currentTarget.value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(null);
        }
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}
