// The primary pane's scroll controls, held for the keyboard map and the read-mode bar.
export interface PaneControl {
  /** One screen (0.9 × pane height) down (1) or up (-1); turns the spread at the edge of a paged layout. */
  screen(direction: number): void;
  /** Scrolls by direction × 60 pixels. */
  line(direction: number): void;
  /** Moves to the next (1) or previous (-1) spread; false when there is none. */
  spread(direction: number): boolean;
}

let primary: PaneControl | null = null;

export function setPrimaryPaneControl(control: PaneControl | null): void {
  primary = control;
}

/** The control of the page view's primary pane, or null when no page view is mounted. */
export function primaryPaneControl(): PaneControl | null {
  return primary;
}
