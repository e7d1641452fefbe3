// Keys that features add to the window-wide keyboard map, and the checks they share.

export type KeyHandler = (event: KeyboardEvent) => boolean;

/** Handlers of features run before the built-in map, in the order they were added. */
const handlers = new Set<KeyHandler>();

export function addKeyHandler(handler: KeyHandler): () => void {
  handlers.add(handler);
  return () => handlers.delete(handler);
}

/** Offers a key to the features' handlers; true when one used it. */
export function runKeyHandlers(event: KeyboardEvent): boolean {
  for (const handler of handlers) if (handler(event)) return true;
  return false;
}

export function isField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName);
}

/** An input method (Vietnamese Telex and VNI among them) is composing: its keys are not ours. */
export function isComposing(e: KeyboardEvent): boolean {
  return e.isComposing === true || e.keyCode === 229;
}

let screenCovered: () => boolean = () => false;

/** The shell says whether one of its own screens (backstage, shortcuts) covers the document. */
export function registerScreenCover(check: (() => boolean) | null): void {
  screenCovered = check ?? (() => false);
}

/** A dialog or full screen of the shell covers the document, so document keys do not apply. */
export function dialogOpen(): boolean {
  if (screenCovered()) return true;
  return typeof document !== "undefined" && document.querySelector('[aria-modal="true"]') !== null;
}
