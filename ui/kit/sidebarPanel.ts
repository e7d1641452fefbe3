// What a feature gives the sidebar: a tab with its icon and title, and the panel it shows.
import type { ComponentType } from "react";
import type { DocumentRecord } from "../document/documentRecord";

export interface SidebarPanelProps {
  readonly doc: DocumentRecord;
  /** Goes to a page the way a jump from a list does (it enters the history). */
  readonly goToPage: (page: number) => void;
}

export interface SidebarPanel {
  /** Kept in the document store as the chosen tab. */
  readonly id: string;
  /** A line icon on the 24-pixel grid, as an SVG path. */
  readonly icon: string;
  /** Read at each draw, so it follows the language. */
  readonly title: () => string;
  readonly Panel: ComponentType<SidebarPanelProps>;
  /** The panel starts afresh for each document (selection, expansion, editing). */
  readonly perDocument: boolean;
}
