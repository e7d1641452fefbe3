// Connects the page to the host at start: hand-off paths, drops, closing.
import {
  insideHost,
  onCloseRequested,
  onDragDrop,
  onOpenedFile,
  setWindowTitle,
  takeOpenedFiles,
} from "./bridge";
import { addOpenedPaths, readOpenedPaths, subscribeOpenedPaths, type OpenedPaths } from "./openedPaths";

declare global {
  // Read by the end-to-end tests.
  var __nivraOpenedPaths: OpenedPaths | undefined;
}

export const windowTitle = "Nivra PDF Reader";

/** Starts the shell; returns a function that undoes every subscription. */
export function startShell(): () => void {
  const mirror = (paths: OpenedPaths) => {
    globalThis.__nivraOpenedPaths = paths;
  };
  mirror(readOpenedPaths());
  const stops = [
    subscribeOpenedPaths(mirror),
    onOpenedFile((path) => addOpenedPaths([path])),
    onDragDrop((event) => {
      if (event.type === "drop") addOpenedPaths(event.paths);
    }),
    // Nothing to guard yet; registering keeps the close road the same as later.
    onCloseRequested(() => undefined),
  ];
  void takeOpenedFiles().then(addOpenedPaths);
  if (insideHost) void setWindowTitle(windowTitle);
  return () => stops.forEach((stop) => stop());
}
