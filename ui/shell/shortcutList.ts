// The rows of the keyboard shortcuts dialog, in seven sections.
import type { Catalogue } from "../i18n";

export interface ShortcutRow {
  /** Key labels; each is shown as its own key cap. */
  readonly keys: readonly string[];
  readonly text: string;
}

export interface ShortcutSection {
  readonly title: string;
  readonly rows: readonly ShortcutRow[];
}

/** "Ctrl+W, Ctrl+F4" is two key caps. */
const caps = (keys: string) => keys.split(", ");

export function shortcutSections(t: Catalogue, view: { shortcutBackForward: string; shortcutMouse: string }): ShortcutSection[] {
  const i = t.shortcuts.items;
  const g = t.shortcuts.groups;
  const row = (keys: string, text: string): ShortcutRow => ({ keys: caps(keys), text });
  return [
    {
      title: g.files,
      rows: [
        row("Ctrl+O", i.open),
        row("Alt+F", i.fileTab),
        row("Ctrl+S", i.save),
        row("Ctrl+Shift+S", i.saveAs),
        row("Ctrl+D", i.docInfo),
        row("Ctrl+B", t.feat.bookmarks.add.replace(/ \(Ctrl\+B\)$/, "")),
        row("Ctrl+W, Ctrl+F4", i.closeTab),
        row("Ctrl+Shift+T", i.reopenTab),
        row("Ctrl+Tab, Ctrl+PgDn", i.nextTab),
        row("Ctrl+Shift+Tab, Ctrl+PgUp", i.prevTab),
        row("Alt+Home", i.recent),
        row("Ctrl+P", i.print),
      ],
    },
    {
      title: g.comment,
      rows: [
        row("Alt+H", i.highlight),
        row("Alt+N", i.note),
        row("Alt+T", i.typewriter),
        row("Alt+P", i.pencil),
        row("Ctrl+Z", i.undo),
        row("Delete", i.delete),
      ],
    },
    {
      title: g.readAloud,
      rows: [row("Ctrl+Shift+V", i.readPage), row("Ctrl+Shift+B", i.readToEnd), row("Ctrl+Shift+C", i.pause), row("Ctrl+Shift+E", i.stop)],
    },
    {
      title: g.tools,
      rows: [
        row("H", i.hand),
        row("V", i.select),
        row("S", i.snapshot),
        { keys: [t.shortcuts.holdSpace], text: i.tempHand },
        row("Ctrl+F", i.find),
        row("F3, Shift+F3", i.findNext),
        row("F4", i.sidebar),
      ],
    },
    {
      title: g.navigation,
      rows: [
        row("←, →", i.prevNextPage),
        row("PgUp, PgDn", i.screen),
        row("↑, ↓", i.scroll),
        row("Home, End", i.firstLast),
        row("Ctrl+G", i.goTo),
        row("Alt+←, Alt+→", view.shortcutBackForward),
        { keys: [view.shortcutMouse], text: view.shortcutBackForward },
      ],
    },
    {
      title: g.zoom,
      rows: [
        row("Ctrl++, Ctrl+−", i.zoom),
        { keys: [t.shortcuts.ctrlWheel], text: i.zoom },
        row("Ctrl+0", i.fitPage),
        row("Ctrl+1", i.actualSize),
        row("Ctrl+2", i.fitWidth),
        row("Ctrl+3", i.fitVisible),
        row("Ctrl+Shift++, Ctrl+Shift+−", i.rotate),
      ],
    },
    {
      title: g.view,
      rows: [
        row("Ctrl+H", i.readMode),
        row("F11", i.fullScreen),
        row("Ctrl+4", i.reflow),
        row("Ctrl+5", i.textViewer),
        row("Ctrl+Shift+1…4", i.layouts),
        row("Ctrl+\\", i.split),
        row("Ctrl+Alt+N", i.night),
        row("Ctrl+Shift+H", i.autoScroll),
        row("Esc", i.escape),
      ],
    },
  ];
}
