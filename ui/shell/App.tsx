import { useSyncExternalStore } from "react";
import { readOpenedPaths, subscribeOpenedPaths } from "./openedPaths";
import { windowTitle } from "./startup";

export function App() {
  const paths = useSyncExternalStore(subscribeOpenedPaths, readOpenedPaths);
  return (
    <main>
      <h1>{windowTitle}</h1>
      <ul aria-label="Opened files">
        {paths.map((path, index) => (
          <li key={index}>{path}</li>
        ))}
      </ul>
    </main>
  );
}
