// Layers other features draw over each page box (the annotation overlay and the like).
import type { ComponentType } from "react";
import type { EngineDocument } from "./pdfEngine";
import { createStore, useStore } from "./store";

/** Screen pixels per PDF point at zoom 1. */
export const PX_PER_POINT = 96 / 72;

/** Where a page sits in its pane, in screen pixels. */
export interface PageBox {
  readonly page: number;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface PageOverlayProps {
  readonly docId: string;
  readonly pdfDoc: EngineDocument;
  readonly box: PageBox;
  readonly scale: number;
  readonly rotation: number;
  /** True while the page is inside the render zone. */
  readonly visible: boolean;
  /** The primary pane takes input; the split view's second pane only shows. */
  readonly primary: boolean;
}

const overlays = createStore<readonly ComponentType<PageOverlayProps>[]>([]);

/** Adds a component drawn inside every page box, above the form layer; returns its removal. */
export function addPageOverlay(overlay: ComponentType<PageOverlayProps>): () => void {
  overlays.set((list) => [...list, overlay]);
  return () => overlays.set((list) => list.filter((o) => o !== overlay));
}

export function usePageOverlays(): readonly ComponentType<PageOverlayProps>[] {
  return useStore(overlays, (list) => list);
}
