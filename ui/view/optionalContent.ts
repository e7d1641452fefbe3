// The optional-content (layers) configuration each document renders with. The layers panel
// changes visibility on this shared object and then calls layersChanged so pages re-render.
import type { EngineDocument } from "../document/pdfEngine";
import { createStore, useStore } from "../document/store";
import type { OptionalContentConfig } from "./pageRenderer";

const configs = new WeakMap<EngineDocument, Promise<OptionalContentConfig>>();

export function optionalContentOf(doc: EngineDocument): Promise<OptionalContentConfig> {
  let config = configs.get(doc);
  if (!config) {
    config = doc.getOptionalContentConfig({ intent: "display" });
    configs.set(doc, config);
  }
  return config;
}

/** Counts layer-visibility changes; a new value makes visible pages draw again. */
export const layersVersion = createStore(0);

export function layersChanged(): void {
  layersVersion.set((v) => v + 1);
}

export function useLayersVersion(): number {
  return useStore(layersVersion, (v) => v);
}
