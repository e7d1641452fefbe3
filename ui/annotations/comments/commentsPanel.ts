// The comments tab of the sidebar.
import { texts } from "../../i18n";
import type { SidebarPanel } from "../../kit/sidebarPanel";
import { CommentsPanel } from "./CommentsPanel";

export const commentsPanel: SidebarPanel = {
  id: "comments",
  icon: "M4 4h16v12H9l-5 4z",
  title: () => texts().annot.panelTitle,
  Panel: CommentsPanel,
  perDocument: true,
};
