// The sidebar's line icons, drawn like the frame's: 24-pixel grid, current text colour.
import { LineIcon } from "../../kit/icons";

export const sidebarIconPaths = {
  thumbnails: "M4 3h7v8H4zM13 3h7v8h-7zM4 13h7v8H4zM13 13h7v8h-7z",
  bookmarks: "M6 3h12v18l-6-4.5L6 21z",
  search: "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L21 21",
  comments: "M4 4h16v12H9l-5 4z",
  attachments: "M20 11.5l-8 8a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7L9.7 17.2a1.7 1.7 0 0 1-2.4-2.4L15 7",
  layers: "M12 3l9 5-9 5-9-5zM3 13l9 5 9-5M3 17.5l9 5 9-5",
  pdf: "M6 3h9l4 4v14H6zM15 3v4h4M8.5 17v-4h1.5a1.2 1.2 0 0 1 0 2.4H8.5",
  add: "M12 5v14M5 12h14",
  addChild: "M5 5v7h8M10 9l3 3-3 3M17 13v6M14 16h6",
  rename: "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
  remove: "M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14",
  expandAll: "M7 9l5 5 5-5M7 4l5 5 5-5M5 20h14",
  collapseAll: "M7 15l5-5 5 5M7 20l5-5 5 5M5 4h14",
  chevron: "M9 6l6 6-6 6",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
} as const;

export type SidebarIconName = keyof typeof sidebarIconPaths;

export function SidebarIcon({ name, size = 18 }: { name: SidebarIconName; size?: number }) {
  return <LineIcon path={sidebarIconPaths[name]} size={size} className="nv-sb-icon" />;
}
