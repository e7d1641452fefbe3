// The author written into comments and replies: the name the user chose in Settings, else the
// login name the host reports, else the program's name.
import { userName } from "../document/bridge";
import { readSetting, writeSetting } from "../document/settings";
import { createStore } from "../document/store";
import { DEFAULT_AUTHOR } from "./writer/author";

const KEY = "nivra-comment-author";

/** The chosen name; empty means the login name. */
export const authorChoice = createStore<string>(readSetting(KEY)?.trim() ?? "");

export function chooseAuthor(name: string): void {
  const trimmed = name.trim().slice(0, 200);
  writeSetting(KEY, trimmed);
  authorChoice.set(trimmed);
}

export async function commentAuthor(): Promise<string> {
  const chosen = authorChoice.get();
  if (chosen) return chosen;
  return (await userName().catch(() => "")) || DEFAULT_AUTHOR;
}
