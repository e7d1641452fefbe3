// The comments tab of the sidebar.
import { texts } from "../../i18n";
import type { SidebarPanel } from "../../kit/sidebarPanel";
import { lazyPart } from "../../kit/loadOnFirstUse";

export const commentsPanel: SidebarPanel = {
  id: "comments",
  icon: "M4 4h16v12H9l-5 4z",
  title: () => texts().annot.panelTitle,
  Panel: lazyPart(() => import("./CommentsPanel").then((m) => m.CommentsPanel)),
  perDocument: true,
};
