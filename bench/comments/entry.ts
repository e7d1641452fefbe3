// Comment exchange and flattening as the benchmark loads them: bundled once, run by plain node.
export { writeAnnotationItems } from "../../ui/annotations/writer";
export { exportFdf, importFdf } from "../../ui/annotations/exchange/fdf";
export { flattenBytes } from "../../ui/annotations/exchange/flatten";
