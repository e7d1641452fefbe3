// Ctrl+B: open the bookmarks tab and add a bookmark for the current page.
import { activeDoc, setIsSidebarOpen, setSidebarTab } from "../../document/documentStore";
import { addKeyHandler, dialogOpen, isField } from "../../document/keys";

/** Asks the bookmarks panel to add a bookmark; the panel loads only when shown. */
export const ADD_BOOKMARK_EVENT = "nivra-add-bookmark";

// The bookmarks panel mounts first; then it hears the request.
const ADD_DELAY_MS = 60;

function isCtrlB(e: KeyboardEvent): boolean {
  const letter = /^[a-z]$/i.test(e.key) ? e.key : (/^Key([A-Z])$/.exec(e.code)?.[1] ?? "");
  return (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && letter.toLowerCase() === "b";
}

export function installSidebarKeys(): () => void {
  return addKeyHandler((e) => {
    if (!isCtrlB(e) || !activeDoc() || isField(e.target) || dialogOpen()) return false;
    setIsSidebarOpen(true);
    setSidebarTab("bookmarks");
    setTimeout(() => window.dispatchEvent(new Event(ADD_BOOKMARK_EVENT)), ADD_DELAY_MS);
    return true;
  });
}
