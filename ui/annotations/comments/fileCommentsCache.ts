// The file's comments, read once per engine document and shared by whoever shows them.
import { useSyncExternalStore } from "react";
import type { EngineDocument } from "../../document/pdfEngine";
import { readFileComments, type FileComment } from "./fileComments";

export interface FileCommentsState {
  readonly comments: readonly FileComment[];
  readonly done: boolean;
}

interface Entry {
  state: FileCommentsState;
  readonly listeners: Set<() => void>;
}

const EMPTY: FileCommentsState = { comments: [], done: false };
const entries = new WeakMap<EngineDocument, Entry>();

function entryOf(doc: EngineDocument): Entry {
  let entry = entries.get(doc);
  if (entry) return entry;
  const made: Entry = { state: EMPTY, listeners: new Set() };
  entries.set(doc, made);
  const put = (state: FileCommentsState) => {
    made.state = state;
    for (const listener of [...made.listeners]) listener();
  };
  // A destroyed engine document (its tab closed or its bytes replaced) stops the reading.
  const gone = () => doc.loadingTask.destroyed;
  readFileComments(doc, (p) => put({ comments: p.comments, done: false }), gone).then(
    (comments) => put({ comments, done: true }),
    // A failed read lists the unsaved items only.
    () => put({ comments: made.state.comments, done: true }),
  );
  return made;
}

export function useFileComments(doc: EngineDocument): FileCommentsState {
  const entry = entryOf(doc);
  return useSyncExternalStore(
    (listener) => {
      entry.listeners.add(listener);
      return () => entry.listeners.delete(listener);
    },
    () => entry.state,
  );
}
