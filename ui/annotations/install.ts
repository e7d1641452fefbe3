// Starts the annotation tools: the page layer, the tool rules, tool keys, text markups and the writer.
import { addKeyHandler } from "../document/keys";
import { addPageOverlay } from "../document/pageOverlays";
import { AnnotationLayer } from "./layer/AnnotationLayer";
import { installTextMarkup } from "./layer/textMarkup";
import { installItemsWriter } from "./installWriter";
import { annotationKey, installToolRules } from "./toolMode";
import { TextEditOverlay } from "./textEdit/TextEditor";
import { installTextEditing } from "./textEdit/textEditActions";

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
