// The page tools' dialogs, placed once by the shell.
import { MarksDialog } from "./marks/MarksDialog";

export function PagesDialogs() {
  return <MarksDialog />;
}
