// Starts the annotation tools: the page layer, the tool rules, tool keys, text markups and the writer.
import { addKeyHandler } from "../document/keys";
import { addPageOverlay } from "../document/pageOverlays";
import { lazyPart } from "../kit/loadOnFirstUse";
import { installTextMarkup } from "./layer/textMarkup";
import { installItemsWriter } from "./installWriter";
import { annotationKey, installToolRules } from "./toolMode";
import { installTextEditing } from "./textEdit/textEditActions";

// The layer's code loads with the first page drawn, not with the app.
const AnnotationLayer = lazyPart(() => import("./layer/AnnotationLayer").then((m) => m.AnnotationLayer));
const TextEditOverlay = lazyPart(() => import("./textEdit/TextEditor").then((m) => m.TextEditOverlay));

export function installAnnotationTools(): () => void {
  const stops = [
    addPageOverlay(AnnotationLayer),
    installToolRules(),
    addKeyHandler(annotationKey),
    installTextMarkup(),
    installItemsWriter(),
    addPageOverlay(TextEditOverlay),
    installTextEditing(),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}
