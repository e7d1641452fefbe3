// The signed-document save guard's question on screen, if any; the dialog shows it. Kept apart
// from the guard so that the frame can watch it without loading the guard and its texts.
import { createStore } from "../document/store";

export type GuardAnswer = "save" | "saveAs" | "cancel";

export interface GuardQuestion {
  readonly text: string;
  readonly offerSaveAs: boolean;
  readonly answer: (choice: GuardAnswer) => void;
}

export const guardQuestion = createStore<GuardQuestion | null>(null);
