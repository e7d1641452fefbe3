// Starts the annotation tools: the page layer, the tool rules, tool keys and text markups.
import { addKeyHandler } from "../shell/keyboard";
import { addPageOverlay } from "../view/pageOverlays";
import { AnnotationLayer } from "./layer/AnnotationLayer";
import { installTextMarkup } from "./layer/textMarkup";
import { annotationKey, installToolRules } from "./toolMode";

export function installAnnotationTools(): () => void {
  const stops = [addPageOverlay(AnnotationLayer), installToolRules(), addKeyHandler(annotationKey), installTextMarkup()];
  return () => {
    for (const stop of stops) stop();
  };
}
