// The geometry of every interactive page view, for features that convert screen positions.
import type { PageGeometry } from "./geometry";

const registry = new Map<string, PageGeometry>();
const key = (docId: string, page: number) => `${docId}\u0000${page}`;

export function registerPageViewport(docId: string, page: number, geometry: PageGeometry): () => void {
  const k = key(docId, page);
  registry.set(k, geometry);
  return () => {
    if (registry.get(k) === geometry) registry.delete(k);
  };
}

export function pageViewport(docId: string, page: number): PageGeometry | undefined {
  return registry.get(key(docId, page));
}
