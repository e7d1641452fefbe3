// Paths the host handed to the page (command line, second launch, drag and drop).

export type OpenedPaths = readonly string[];

type Listener = (paths: OpenedPaths) => void;

let current: OpenedPaths = Object.freeze([]);
const listeners = new Set<Listener>();

export function readOpenedPaths(): OpenedPaths {
  return current;
}

/** Replaces the list with the result of change; the old list is never touched. */
export function changeOpenedPaths(change: (paths: OpenedPaths) => OpenedPaths): void {
  const next = change(current);
  if (next === current) return;
  current = Object.freeze([...next]);
  for (const listener of [...listeners]) listener(current);
}

export function subscribeOpenedPaths(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function addOpenedPaths(paths: readonly string[]): void {
  if (paths.length === 0) return;
  changeOpenedPaths((list) => [...list, ...paths]);
}
